// How the constructor documentation of a `korvath.object` class names the factory of the model
// builder `korvath.Model` that makes it; `korvath` checks, when it loads, that Model has each.
#pragma once

namespace korvath {
inline constexpr const char* kFactoryDoc = "Do not use this __init__ directly, but create the object by ";
inline constexpr const char* kFactoryReference = ":meth:`~.korvath.Model.";
}  // namespace korvath
