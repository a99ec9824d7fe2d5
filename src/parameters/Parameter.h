#pragma once
// A named, typed value in one 4-byte slot, owned by the stages that asked for
// it. All parameters live in one process-wide registry keyed by name.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Quorvant {

class ParameterOwner;

enum ParamType : std::int32_t { pt_float = 0, pt_int = 1, pt_uint = 2, pt_bool = 3 };

// One 4-byte slot holding the bits of whichever type was stored last.
// Nothing converts between the types: each read reinterprets the bits.
struct ValueSlot {
    unsigned char bytes[4] = {0, 0, 0, 0};

    float AsFloat() const { return Read<float>(); }
    std::int32_t AsInt() const { return Read<std::int32_t>(); }
    std::uint32_t AsUint() const { return Read<std::uint32_t>(); }
    bool AsBool() const { return bytes[0] != 0; }

    void Store(float v) { Write(v); }
    void Store(std::int32_t v) { Write(v); }
    void Store(std::uint32_t v) { Write(v); }
    // A bool occupies the first byte only; the other three keep their content.
    void Store(bool v) { bytes[0] = v ? 1 : 0; }

private:
    template <typename T>
    T Read() const
    {
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    template <typename T>
    void Write(T v)
    {
        std::memcpy(bytes, &v, sizeof v);
    }
};

class Parameter {
public:
    static constexpr std::size_t kMaxName = 100;
    static constexpr std::size_t kMaxComment = 500;

    std::string name;
    std::string comment;
    ValueSlot value;
    ValueSlot max;
    ValueSlot min;
    ParamType type = pt_float;
    std::vector<ParameterOwner*> owners;

    // Typed constructors: store the value, print the "Set to" line, set the
    // range, attach the owner and register under the full name.
    Parameter(ParameterOwner* owner, const char* name, float value, const char* comment, float min, float max);
    Parameter(ParameterOwner* owner, const char* name, std::uint32_t value, const char* comment, std::uint32_t min,
              std::uint32_t max);
    Parameter(ParameterOwner* owner, const char* name, bool value, const char* comment);
    // File form: an ownerless parameter made from a parameter file entry.
    Parameter(const char* name, const char* valueText, const char* typeText);
    // Copy for the defaults list: name, value and type only; not registered.
    Parameter(const Parameter& other);
    Parameter& operator=(const Parameter&) = delete;

    // The change notification: hands the change to the owners (ParameterOwner::RunChange).
    virtual void Apply();
    virtual ~Parameter();

    void SetFloat(float v, bool notify);
    void SetInt(std::int32_t v, bool notify);
    void SetUint(std::uint32_t v, bool notify);
    void SetBool(bool v, bool notify);
    // Print the "Set to" line and, when asked, notify the owners.
    void Commit(bool notify);

    std::string ValueText() const;
    static const char* TypeName(std::int32_t type, bool oneLetter);

    void AttachOwner(ParameterOwner* stage);
    void DetachOwner(ParameterOwner* stage);

    // Parameter files and defaults.
    static bool LoadParameters(const char* path);
    static bool SetParameters();

protected:
    // Hands the change to the first owner, which runs it for all of them.
    void HandToOwners(bool isSwitch);

private:
    void InitTyped(ParameterOwner* owner, const char* name, const char* comment, ParamType type);
    void FinishTyped(ParameterOwner* owner, const char* fullName);
};

class ActivationParameter : public Parameter {
public:
    ActivationParameter(ParameterOwner* owner, const char* name, const char* comment);
    void Apply() override;
};

// The text of a value stored as type, as ValueText gives it.
std::string ValueTextOf(std::int32_t type, const ValueSlot& value);

// Creation from a declaration: Declare (parameters/Param.h).
Parameter* FindParameter(const char* name);
Parameter* ParameterAt(std::size_t index);
bool RemoveParameter(const char* name);
std::size_t ParameterCount();

// Text forms and the console listing.
void SetFromText(const char* text, Parameter* parameter, std::int32_t type, bool notify);
std::int32_t ParseTypeName(const char* text);
// Parameter files read values strictly: text must be wholly a value of type
// as the writer gives it (a float in decimal, inf or nan; a uint in digits;
// an int in digits with an optional minus; a bool as true, false, 1 or 0, any
// case). False, with value untouched, for anything else.
bool ParseValueText(const char* text, std::int32_t type, ValueSlot& value);
// The value of type from as a value of type to when that loses nothing (7.0
// as the uint 7, the uint 3 as the float 3, 0 and 1 as false and true);
// false otherwise.
bool ConvertValueExactly(const ValueSlot& in, std::int32_t from, std::int32_t to, ValueSlot& out);
void ListParameters(const char* prefix);

} // namespace Quorvant
