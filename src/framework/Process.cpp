#include "framework/Process.h"

#include <algorithm>

#include "framework/ProcessRegistry.h"
#include "framework/StageTable.h"
#include "image/Image.h"
#include "parameters/Parameter.h"
#include "platform/Diagnostics.h"
#include "platform/LibraryStorage.h"

namespace Quorvant {

namespace {
constinit LibraryStorage<ProcessMap> g_processes;
// Per thread: a thread that works for an engine makes its map current.
constinit thread_local ProcessMap* t_current = nullptr;
} // namespace

ProcessMap& ProcessRegistry() { return t_current ? *t_current : g_processes.Get(); }

ProcessMap* UseProcessRegistry(ProcessMap* registry)
{
    ProcessMap* previous = t_current;
    t_current = registry;
    return previous;
}

void ReleaseProcessRegistry() { g_processes.Release(); }

Process::Process(const char* name_)
{
    Print("Created process: %s\n", name_);
    name = name_;
    valid = false;
    active = true;
    ProcessRegistry().emplace(name, this); // a taken name keeps the earlier stage
}

Process::~Process()
{
    while (!images.empty()) {
        delete images.back();
        images.pop_back();
    }
    while (!parameters.empty()) {
        Parameter* p = parameters.back();
        parameters.pop_back();
        p->DetachOwner(this);
    }
    ProcessMap& registry = ProcessRegistry();
    auto it = registry.find(name);
    if (it != registry.end() && it->second == this)
        registry.erase(it);
}

bool Process::OnActivate(Parameter*) { return true; }
bool Process::OnDeactivate(Parameter*) { return true; }
void Process::OnPassOver() {}

void Process::CompleteImages() {}

bool Process::RenderBgrPicture(Image&) { return false; }

Parameter* Process::GetParameter(const char* name_) const
{
    for (Parameter* p : parameters)
        if (p->name == name_)
            return p;
    return nullptr;
}

Image* Process::GetImage(const char* name_) const
{
    for (Image* img : images)
        if (img->name == name_)
            return img;
    return nullptr;
}

bool Process::OwnsParameter(const Parameter* parameter) const
{
    return parameter && std::find(parameters.begin(), parameters.end(), parameter) != parameters.end();
}

Process* FindProcess(const char* name)
{
    if (!name)
        return nullptr;
    ProcessMap& registry = ProcessRegistry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second;
}

void ReportFailure(const char* text, const char* file, int line)
{
    Print("FAILURE (%s : %i)\n%s\n", file, line, text ? text : "Reason not specified.");
}

void Process::CreateDeclaredImages()
{
    const StageDeclaration* declared = FindStageDeclaration(name.c_str());
    if (!declared)
        return;
    for (std::size_t i = 0; i < StageImageCount(*declared); ++i)
        images.push_back(new Image(declared->images[i].name, declared->images[i].colorTag));
}

} // namespace Quorvant
