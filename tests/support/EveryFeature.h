#pragma once
// Every feature on: stabilisation (Person scope with edge smoothing), blobs from motion, the
// scaled target, Studio 3D, volume, inertia, debris of one material.
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

constexpr float kEveryFeatureMaterial = 4.f;  // "Leaf Paper"
constexpr float kNoMaterial = 0.f;            // debris off: the scaled target is blitted instead

inline const std::vector<std::pair<std::string, float>> kEveryFeature = {
    {"Scope", 1.f},        {"Edge_Smooth", 0.8f}, {"Blob_Source", 0.f}, {"Max_Blobs", 16.f},
    {"Render_Scale", 2.f}, {"Studio_3D", 0.7f},   {"Volume_3D", 0.5f},  {"Inertia", 1.5f},
    {"Debris", 1.f},       {"Material", kEveryFeatureMaterial},
};

}  // namespace kivtest
