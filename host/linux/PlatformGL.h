#pragma once
// The host's OpenGL on Linux: libepoxy resolves every entry point on first use.
#include <epoxy/gl.h>
