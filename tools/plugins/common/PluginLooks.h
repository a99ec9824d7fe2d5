#pragma once
// The looks that come with Quorvant, found from the plug-in's own file: the
// installed share/quorvant/looks, or the looks/ folder of a build folder.
#include <string>
#include <vector>

namespace Quorvant::Plugins {

// The folder of the shipped looks; empty when there is none.
std::string ShippedLooksDir();

// The names of the shipped looks (file names without .xml), sorted.
std::vector<std::string> ShippedLookNames();

// The look file a host's look value means: empty for the default look, the
// value itself when it holds a '/' or ends in ".xml", else the shipped look
// of that name. False with a one-line reason for a name that is neither or a
// file that cannot be read.
bool ResolveLook(const std::string& value, std::string& path, std::string& why);

} // namespace Quorvant::Plugins
