#pragma once

// Draws Dear ImGui's draw lists with OpenGL 4.1 core through libepoxy. It runs between plugin
// calls on the host's context, so it puts back every piece of GL state it changes.

#include <epoxy/gl.h>

struct ImDrawData;

namespace kivhost {

class ImGuiRenderer {
 public:
  // Needs a current context and an ImGui context; uploads the font atlas.
  ImGuiRenderer();
  ~ImGuiRenderer();
  ImGuiRenderer(const ImGuiRenderer&) = delete;
  ImGuiRenderer& operator=(const ImGuiRenderer&) = delete;

  // Draws into the framebuffer bound for drawing, over the framebuffer size.
  void render(const ImDrawData& data, int framebufferWidth, int framebufferHeight);

 private:
  GLuint program_ = 0;
  GLint projectionLocation_ = -1;
  GLint textureLocation_ = -1;
  GLuint vertexArray_ = 0;
  GLuint vertexBuffer_ = 0;
  GLuint indexBuffer_ = 0;
  GLuint fontTexture_ = 0;
};

}  // namespace kivhost
