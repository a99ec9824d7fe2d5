#pragma once
// The axis a separable pass filters along.
namespace Quorvant {

enum class Axis {
    Horizontal, // along each row
    Vertical,   // along each column
};

constexpr Axis Other(Axis axis) { return axis == Axis::Horizontal ? Axis::Vertical : Axis::Horizontal; }

} // namespace Quorvant
