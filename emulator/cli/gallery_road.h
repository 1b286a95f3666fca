// The road the gallery takes through the applet: a script whose `picture NAME "WHAT"` lines
// name the screens to keep, and the files its steps load. It reaches every page, dialog and
// message box of the applet that the emulated neighbourhood lets a person reach.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pelmora::cli {

const std::string& galleryRoad();
// Files beside the road: name and content.
const std::vector<std::pair<std::string, std::string>>& galleryRoadFiles();

}  // namespace pelmora::cli
