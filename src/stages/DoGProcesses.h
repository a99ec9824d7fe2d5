#pragma once
// The two edge stages. DoGCSProcess blurs the lightness of the bilateral
// result into a centre and a 1.6 times wider surround; DoGProcess turns
// their difference into the soft edge image "Edges" (0 .. 100).
#include "framework/Process.h"
#include "image/Image.h"

namespace Quorvant {

class DoGCSProcess : public Process {
public:
    DoGCSProcess();
    ~DoGCSProcess() override;

    // Freezing through DoGUpdateInput: DoGFixAt follows the switch, and the
    // stage refuses to become active unless DoGShow and DoGUpdateInput are true.
    bool OnActivate(Parameter* cause) override;
    bool OnDeactivate(Parameter* cause) override;
    bool Execute() override;

private:
    Image pass_{"unspecified", ct_rgb};  // horizontal pass, reused between executions
};

class DoGProcess : public Process {
public:
    DoGProcess();
    ~DoGProcess() override;

    // "Edges" becomes uniformly 100 * DoGWhiteValue: no edge lines.
    bool OnDeactivate(Parameter* cause) override;
    bool Execute() override;
};

} // namespace Quorvant
