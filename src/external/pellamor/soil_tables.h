// Rows of the default soil tables.
#pragma once

#include <span>

namespace pellamor {

struct SoilRow {
    const char* name;
    const char* soil_type;  // member of SoilType
    double values[8];       // gam_dry, gam_wet, phi, cohesion, cu, cc, ca, e0
    long color;             // colour code
};

std::span<const SoilRow> bearing_soils();
std::span<const SoilRow> tension_soils();

}  // namespace pellamor
