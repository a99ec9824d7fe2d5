#pragma once
// The folder of shipped looks and the names in it, shared by the command and
// the plug-ins, which differ only in where they look for the folder.
#include <string>
#include <vector>

namespace quorvant {

bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
bool EndsWith(const std::string& text, const std::string& tail);

// The first of the candidate folders that exists; empty when none does.
std::string FirstFolder(const std::vector<std::string>& candidates);

// The looks in dir: its .xml files' names without .xml, sorted.
std::vector<std::string> LookNamesIn(const std::string& dir);

// The shipped look of that name in dir, or empty when there is none.
std::string ShippedLookFile(const std::string& dir, const std::string& name);

// Why name is no look: what the shipped looks of dir are, and how to give a file.
std::string NoLookNamed(const std::string& dir, const std::string& name);

} // namespace quorvant
