// `pelmora gallery DIR`: every page, dialog and message box of the applet, in each of the
// package's languages and at each screen size, as PNG pictures in DIR with DIR/index.html, the
// page a translator opens: every text that does not fit its control is outlined there and
// listed (DIR/overflows.json holds the same list).
//
// Each language and size runs the gallery's road (gallery_road.cpp) on a device root of its
// own in a process of its own, several at a time: the handheld is one per process. The
// process that starts them runs no handheld itself.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "command.h"
#include "gallery_page.h"
#include "gallery_road.h"
#include "screen_render/png_image.h"
#include "screen_render/screen_painter.h"
#include "script/script_error.h"
#include "script/session.h"
#include "script/tokenizer.h"
#include "window/screen.h"

namespace pelmora::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Entries are separated by commas, each a hexadecimal id, an equals sign and a tag: "0407=de"
// gives the id 0x407 (1031) and the tag "de". An entry without an equals sign is skipped.
std::vector<GalleryLanguage> packageLanguages() {
    std::vector<GalleryLanguage> languages;
    std::istringstream tags(PELMORA_LANGUAGE_TAGS);
    for (std::string entry; std::getline(tags, entry, ',');) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) continue;
        languages.push_back({unsigned(std::stoul(entry.substr(0, equals), nullptr, 16)), entry.substr(equals + 1)});
    }
    return languages;
}

std::string sizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The exception ends a walk with its text as the error, so a picture that could not be written
    // does not pass unnoticed.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

json rectJson(const emu::screen_render::Rect& rect) {
    return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// One language at one size: the road's pictures into `folder`, what it found into
// folder/pictures.json. Returns 0 when every step held.
int walkRoad(const GalleryLanguage& language, int width, int height, const fs::path& folder, const fs::path& scratch) {
    json result{{"pictures", json::array()}, {"error", ""}};
    // Each return of walkRoad goes through here, so pictures.json holds the pictures taken before
    // a failure together with the error that ended the walk.
    const auto finish = [&](int status) {
        writeFile(folder / "pictures.json", result.dump(1));
        return status;
    };
    try {
        // Written before the first step runs, into the same folder that is handed to the session.
        for (const auto& [name, content] : galleryRoadFiles()) writeFile(scratch / name, content);
        emu::script::Session session(scratch / "handheld", scratch);
        char lang[16];
        // Four digits with leading zeros: the id 0x407 becomes "0x0407" in the install step.
        std::snprintf(lang, sizeof lang, "0x%04X", language.id);
        std::vector<std::string> lines{"boot", "wait"};
        // No rotate step is added for 240x320. Another size, such as 320x240, gets "rotate
        // 320x240" and a wait, placed before the install so that the applet is installed at the
        // size to be pictured.
        if (width != 240 || height != 320) lines.insert(lines.end(), {"rotate " + sizeName(width, height), "wait"});
        lines.insert(lines.end(), {std::string("install --lang ") + lang, "wait"});
        std::istringstream road(galleryRoad());
        for (std::string line; std::getline(road, line);) lines.push_back(line);
        int number = 0;
        for (const auto& line : lines) {
            // The number in an error counts the lines added above and the empty ones too: at
            // 240x320 the road's first line is step 5, at other sizes step 7.
            ++number;
            const auto tokens = emu::script::tokenize(line);
            if (tokens.empty()) continue;
            // A picture line is handled here and does not reach the session. It takes a name,
            // which becomes the file's name, and an optional caption; without a name, at() throws
            // and the walk ends as one that cannot run.
            if (tokens[0] == "picture") {
                const auto drawn = emu::screen_render::renderCurrentScreen("12:00", "Saturday, 1 January 2000");
                const std::string file = tokens.at(1) + ".png";
                writeFile(folder / file, emu::screen_render::encodePng(drawn.canvas.width(), drawn.canvas.height(),
                                                                      emu::screen_render::opaque(drawn.canvas)));
                // The overflows come from the same drawing as the PNG, so their rectangles match
                // its pixels and the page can lay them over it.
                json overflows = json::array();
                for (const auto& overflow : drawn.overflows)
                    overflows.push_back({{"window", overflow.window}, {"control", overflow.control},
                                         {"text", overflow.text}, {"rect", rectJson(overflow.rect)}});
                result["pictures"].push_back({{"name", tokens.at(1)}, {"caption", tokens.size() > 2 ? tokens[2] : ""},
                                              {"file", file}, {"overflows", overflows}});
                continue;
            }
            const auto outcome = session.runStep(tokens);
            // The first step that does not hold ends the walk, since the following steps build on
            // the screen it should have led to.
            if (!outcome.held) {
                result["error"] = "step " + std::to_string(number) + " \"" + line + "\": expected " + outcome.expected +
                                  ", found " + outcome.found;
                return finish(checkFailed);
            }
        }
        // The road may have switched the handheld off itself, hence the test. An exception from
        // the shutdown is still reported, as it happens inside the try block.
        if (session.handheld().running()) session.handheld().shutdown();
    } catch (const std::exception& error) {
        result["error"] = error.what();
        return finish(cannotRun);
    }
    return finish(done);
}

struct Walk {
    GalleryLanguage language;
    int width, height;
    fs::path folder;
};

// Runs each walk in a child process, `jobs` at a time. Returns whether every child ended well.
bool walkAll(const std::vector<Walk>& walks, unsigned jobs, const fs::path& scratchTop) {
    // next is the first walk not yet started, running the number of children not yet waited for.
    // The loop fills the free places and then waits for one child: with 2 jobs and 3 walks, the
    // third starts as soon as either of the first two ends.
    std::size_t next = 0, running = 0;
    bool allWell = true;
    while (next < walks.size() || running > 0) {
        while (running < jobs && next < walks.size()) {
            const Walk& walk = walks[next];
            // Numbered by walk, so that no two children share a device root.
            const fs::path scratch = scratchTop / std::to_string(next);
            fs::create_directories(scratch);
            fs::create_directories(walk.folder);
            // fork copies the text still waiting in the stream's buffer; without this flush the
            // child could write it a second time.
            std::cout.flush();
            const pid_t child = fork();
            if (child < 0) throw std::runtime_error("cannot start a process for the gallery");
            if (child == 0) {
                // What the handheld prints (message boxes as text) goes to a transcript.
                if (!std::freopen((walk.folder / "transcript.txt").c_str(), "w", stdout)) _exit(cannotRun);
                const int status = walkRoad(walk.language, walk.width, walk.height, walk.folder, scratch);
                // _exit skips destructors and exit handlers, which belong to the parent's copied
                // state, and with them the flush of stdio. The transcript's last lines have to be
                // flushed by hand.
                std::fflush(stdout);
                _exit(status);
            }
            ++next;
            ++running;
        }
        int status = 0;
        // An interrupted wait returns -1 and changes nothing; the outer loop simply comes round
        // again. A child ended by a signal has no exit status, so WIFEXITED is asked first. One
        // bad child marks the result but does not stop the other walks.
        if (wait(&status) > 0) {
            --running;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) allWell = false;
        }
    }
    return allWell;
}

// The screen sizes named (all of them when none is), in the handheld's order.
std::vector<std::pair<int, int>> chosenSizes(const std::vector<std::string>& names) {
    std::vector<std::pair<int, int>> chosen;
    // Going through the handheld's sizes and not the names gives a size once even when it is named
    // twice. An unknown name adds nothing, which is how gallery recognises one.
    for (const auto& [width, height] : emu::window::Screen::sizes())
        if (names.empty() || std::find(names.begin(), names.end(), sizeName(width, height)) != names.end())
            chosen.emplace_back(width, height);
    return chosen;
}

int gallery(const std::string& directory, unsigned jobs, const std::vector<std::string>& sizeNames) {
    // All names are checked before any folder is made, so a mistyped size leaves nothing behind.
    for (const auto& name : sizeNames)
        if (chosenSizes({name}).empty()) {
            std::string known;
            for (const auto& [width, height] : emu::window::Screen::sizes())
                known += (known.empty() ? "" : ", ") + sizeName(width, height);
            return fail("no screen size " + name + " (the sizes are " + known + ")");
        }
    const auto sizes = chosenSizes(sizeNames);
    const fs::path top = fs::absolute(directory);
    std::error_code error;
    fs::create_directories(top, error);
    if (error) return fail("cannot make " + directory + ": " + error.message());
    std::vector<Walk> walks;
    const auto languages = packageLanguages();
    // Every language is paired with every chosen size: 3 languages at 2 sizes make 6 walks, each
    // with a folder such as DIR/de/240x320.
    for (const auto& language : languages)
        for (const auto& [width, height] : sizes)
            walks.push_back({language, width, height, top / language.tag / sizeName(width, height)});
    const fs::path scratch = top / ".roots";
    bool allWell = false;
    try {
        allWell = walkAll(walks, std::max(1u, jobs), scratch);
    } catch (const std::exception& failure) {
        // The overload with an error code does not throw, so a failed removal cannot hide the
        // failure being reported.
        fs::remove_all(scratch, error);
        return fail(failure.what());
    }
    fs::remove_all(scratch, error);

    GalleryContents contents;
    contents.languages = languages;
    for (const auto& [width, height] : sizes) contents.sizes.push_back(sizeName(width, height));
    for (const auto& walk : walks) {
        // The children have their own memory, so their results come back through files. One that
        // is missing or broken parses to a discarded value and is replaced by an entry with an
        // error, which writeGallery then lists as a problem.
        std::ifstream in(walk.folder / "pictures.json");
        json found = json::parse(in, nullptr, false);
        if (found.is_discarded()) found = {{"pictures", json::array()}, {"error", "the road ended without a word"}};
        contents.walks[walk.language.tag][sizeName(walk.width, walk.height)] = found;
    }
    const GallerySummary summary = writeGallery(top, contents);
    for (const auto& problem : summary.problems) std::cerr << "pelmora gallery: " << problem << "\n";
    std::cout << summary.pictures << " pictures of " << languages.size() << " languages at "
              << contents.sizes.size() << (contents.sizes.size() == 1 ? " screen size in " : " screen sizes in ") << (top / "index.html").string() << "\n"
              << summary.overflows << (summary.overflows == 1 ? " text does" : " texts do")
              << " not fit its control, " << summary.listCells << " list cells end with \"...\" (listed in "
              << (top / "overflows.json").string() << ")\n";
    // Overflowing texts do not change the exit status; only a child that ended badly or a walk
    // with an error does.
    return allWell && summary.problems.empty() ? done : checkFailed;
}

RegisterCommand registration{
    "gallery",
    "picture every page, dialog and message box of the applet in each language and at each screen size, into "
    "DIR/index.html, outlining each text that does not fit its control",
    [](CLI::App& sub, const GlobalOptions&) -> CommandBody {
        // CLI11 fills the options while parsing, after this set-up has returned. Shared pointers,
        // copied into the returned callback, keep the variables alive until then.
        auto directory = std::make_shared<std::string>();
        // Half the hardware threads, held between 1 and 8: 12 threads give 6 jobs, 32 give 8, and
        // an unknown count, reported as 0, gives 1.
        auto jobs = std::make_shared<unsigned>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
        sub.add_option("DIR", *directory, "folder to write the gallery into (made when missing)")->required();
        auto sizes = std::make_shared<std::vector<std::string>>();
        sub.add_option("--jobs", *jobs, "how many handhelds run at a time")->check(CLI::Range(1, 64));
        // Each --size takes a single value; otherwise a DIR written after it would be taken as one
        // more size.
        sub.add_option("--size", *sizes,
                       "only this screen size, WIDTHxHEIGHT (again for more; every size when none is given)")
            ->allow_extra_args(false);
        sub.footer("Each language and size runs on a device root of its own, made and removed in DIR; the device "
                   "root of --root is not touched. The clock shows 12:00, so that a gallery of the same build is "
                   "the same gallery.");
        return [directory, jobs, sizes] { return gallery(*directory, *jobs, *sizes); };
    }};

}  // namespace

}  // namespace pelmora::cli
