#pragma once
// The one place the plugin includes OpenGL: entry points come from GLEW, resolved at the
// first instance creation (see GLEntryPoints.cpp).
#include <GL/glew.h>
