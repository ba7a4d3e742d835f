// Debian's libstb is a Linux library: the Windows build compiles the two stb parts it uses.
// File names are UTF-8 (stb converts them for _wfopen).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#define STBIW_WINDOWS_UTF8
#include <stb_image.h>
#include <stb_image_write.h>
