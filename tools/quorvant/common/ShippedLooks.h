#pragma once
// The looks that come with quorvant (the looks/ folder of the source, or
// share/quorvant/looks once installed), chosen by name: --look comic.
#include <string>
#include <vector>

namespace quorvant {

// The folder of the shipped looks, found from the executable's place; empty
// when there is none.
std::string ShippedLooksDir();

// The names of the shipped looks (their file names without .xml), sorted.
std::vector<std::string> ShippedLookNames();

// The file --look VALUE means: VALUE itself when it holds a '/' or ends in
// ".xml" (or no shipped look has that name but a file has), else the shipped
// look of that name. False with a reason for a name that is neither.
bool ResolveLook(const std::string& value, std::string& path, std::string& error);

} // namespace quorvant
