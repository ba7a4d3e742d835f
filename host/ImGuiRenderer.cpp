/*
 * Draws Dear ImGui's draw data with a small GL program and leaves the caller's GL state as it
 * found it. The constructor compiles and links the shader pair, records ImDrawVert's layout in a
 * vertex array of its own with the index buffer bound into it, and uploads ImGui's font atlas,
 * handing its texture name to ImGui as the texture ID. render() first builds a SavedDrawState,
 * then sets up blending, scissoring and the viewport, streams each draw list into the two buffers
 * and issues one indexed draw per command, clipped by that command's rectangle. When render()
 * returns, the saved state's destructor puts everything back. The destructor deletes the GL
 * objects, so a context must be current then as well.
 */
#include "host/ImGuiRenderer.h"

#include "host/HostError.h"
#include "host/ScopedGL.h"

#include <imgui.h>

#include <cstddef>
#include <string>

namespace kivhost {

namespace {

// Attribute locations 0, 1 and 2 must match the glVertexAttribPointer calls in the constructor.
// The colour arrives as four normalised unsigned bytes, so it is already in 0..1 here.
const char* const kVertexShader = R"GLSL(#version 410 core
uniform mat4 projection;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 fragUv;
out vec4 fragColour;
void main() {
  fragUv = uv;
  fragColour = colour;
  gl_Position = projection * vec4(position, 0.0, 1.0);
}
)GLSL";

// The sampler is set to texture unit 0 in render(), the unit the draw loop binds each command's
// texture on.
const char* const kFragmentShader = R"GLSL(#version 410 core
uniform sampler2D atlas;
in vec2 fragUv;
in vec4 fragColour;
layout(location = 0) out vec4 outColour;
void main() { outColour = fragColour * texture(atlas, fragUv); }
)GLSL";

// Returns a compiled shader name, or deletes the shader and throws a plugin error carrying the
// compiler's log.
GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    // Passing one byte less than the zero-filled buffer leaves its final byte untouched, so the
    // log text stays terminated even when it is long.
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    glDeleteShader(shader);
    throw pluginError(std::string("the window's UI shader does not compile: ") + log);
  }
  return shader;
}

// Everything render() changes, read at construction and put back at destruction.
class SavedDrawState {
 public:
  // Every value read here is one that render() overwrites, so the destructor can restore all of
  // them.
  SavedDrawState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
    // The 2D binding query reports the active unit's binding, so the constructor switches to unit
    // 0 first, the unit render() binds textures on.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha_);
    // There is room for two values, but only the first is put back, and it is applied to both
    // faces.
    glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
    blend_ = glIsEnabled(GL_BLEND);
    cull_ = glIsEnabled(GL_CULL_FACE);
    depth_ = glIsEnabled(GL_DEPTH_TEST);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
  }
  // The texture is rebound while unit 0 is still active, and only then is the saved active unit
  // restored. Swapping these two lines would put the saved texture on the wrong unit.
  ~SavedDrawState() {
    glUseProgram(GLuint(program_));
    glBindVertexArray(GLuint(vertexArray_));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer_));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture_));
    glActiveTexture(GLenum(activeTexture_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
    glBlendEquationSeparate(GLenum(blendEquationRgb_), GLenum(blendEquationAlpha_));
    glBlendFuncSeparate(GLenum(blendSrcRgb_), GLenum(blendDstRgb_), GLenum(blendSrcAlpha_),
                        GLenum(blendDstAlpha_));
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(polygonMode_[0]));
    enable(GL_BLEND, blend_);
    enable(GL_CULL_FACE, cull_);
    enable(GL_DEPTH_TEST, depth_);
    enable(GL_SCISSOR_TEST, scissor_);
  }
  SavedDrawState(const SavedDrawState&) = delete;
  SavedDrawState& operator=(const SavedDrawState&) = delete;

 private:
  // Restores a capability to its saved on or off state.
  static void enable(GLenum capability, GLboolean on) { on ? glEnable(capability) : glDisable(capability); }

  GLint program_ = 0, vertexArray_ = 0, arrayBuffer_ = 0, activeTexture_ = 0, texture_ = 0;
  GLint viewport_[4] = {}, scissorBox_[4] = {}, polygonMode_[2] = {};
  GLint blendSrcRgb_ = 0, blendDstRgb_ = 0, blendSrcAlpha_ = 0, blendDstAlpha_ = 0;
  GLint blendEquationRgb_ = 0, blendEquationAlpha_ = 0;
  GLboolean blend_ = GL_FALSE, cull_ = GL_FALSE, depth_ = GL_FALSE, scissor_ = GL_FALSE;
};

}  // namespace

ImGuiRenderer::ImGuiRenderer() {
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glLinkProgram(program_);
  // Deleting the shaders right after linking is allowed: attached shaders live on until the
  // program is deleted.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program_);
    throw pluginError("the window's UI program does not link");
  }
  projectionLocation_ = glGetUniformLocation(program_, "projection");
  textureLocation_ = glGetUniformLocation(program_, "atlas");

  // The constructor leaves the caller's vertex array and array buffer as it found them. The
  // element buffer binding needs no saving, because it is stored in whichever vertex array is
  // bound, and here that is our own.
  GLint previousVertexArray = 0, previousArrayBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArrayBuffer);
  glGenVertexArrays(1, &vertexArray_);
  glGenBuffers(1, &vertexBuffer_);
  glGenBuffers(1, &indexBuffer_);
  glBindVertexArray(vertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);  // recorded in the vertex array
  // Every attribute reads from the same ImDrawVert stride at its field's offset. For example, if
  // ImDrawVert is 20 bytes, vertex 3's uv is read at 3 * 20 + offsetof(uv).
  const GLsizei stride = sizeof(ImDrawVert);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(GLuint(previousVertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousArrayBuffer));

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  glGenTextures(1, &fontTexture_);
  // The minification filter must be set: GL's default one needs mipmaps, and without them the
  // atlas would be incomplete and sample as black.
  ScopedTexture2D bind(fontTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // render() turns this ID back into a texture name for each command.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(fontTexture_)));
}

// The font texture name was handed to ImGui as its texture ID and is deleted here.
ImGuiRenderer::~ImGuiRenderer() {
  glDeleteTextures(1, &fontTexture_);
  glDeleteBuffers(1, &indexBuffer_);
  glDeleteBuffers(1, &vertexBuffer_);
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteProgram(program_);
}

void ImGuiRenderer::render(const ImDrawData& data, int framebufferWidth, int framebufferHeight) {
  // With a zero-sized framebuffer, for example a minimised window, nothing is drawn and no state
  // is read or changed.
  if (framebufferWidth <= 0 || framebufferHeight <= 0) return;
  // This is declared before any change, so the saved state is restored at every way out of
  // render().
  const SavedDrawState saved;
  glEnable(GL_BLEND);
  // This sets both the RGB and the alpha equation.
  glBlendEquation(GL_FUNC_ADD);
  // Colour is blended by source alpha. For alpha, the source adds fully and the destination keeps
  // one minus source alpha.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, framebufferWidth, framebufferHeight);

  // Orthographic: ImGui's display rectangle to clip space, y down.
  const float left = data.DisplayPos.x, right = data.DisplayPos.x + data.DisplaySize.x;
  // The matrix is column-major and not transposed, so its last row is the translation. For
  // example, with DisplayPos (0,0) and DisplaySize (800,600), x = 0 maps to -1 and x = 800 to 1,
  // while y = 0 maps to 1 and y = 600 to -1.
  const float top = data.DisplayPos.y, bottom = data.DisplayPos.y + data.DisplaySize.y;
  // clang-format off
  const float projection[16] = {
      2.0f / (right - left),           0.0f,                            0.0f,  0.0f,
      0.0f,                            2.0f / (top - bottom),           0.0f,  0.0f,
      0.0f,                            0.0f,                           -1.0f,  0.0f,
      (right + left) / (left - right), (top + bottom) / (bottom - top), 0.0f,  1.0f,
  };
  // clang-format on
  glUseProgram(program_);
  glUniformMatrix4fv(projectionLocation_, 1, GL_FALSE, projection);
  glUniform1i(textureLocation_, 0);
  glBindVertexArray(vertexArray_);
  // The array buffer is bound for the uploads below. The element buffer comes from the vertex
  // array bound just above.
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);

  // These scales convert ImGui's display units to framebuffer pixels. For example, an 800-wide
  // display on a 1600-pixel framebuffer gives scaleX = 2.
  const float scaleX = framebufferWidth / data.DisplaySize.x;
  const float scaleY = framebufferHeight / data.DisplaySize.y;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    // Each list replaces both buffers' contents, so every command's IdxOffset and VtxOffset count
    // from the start of its own list.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list.VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list.IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback) continue;  // this host adds none
      const float x0 = (command.ClipRect.x - data.DisplayPos.x) * scaleX;
      const float y0 = (command.ClipRect.y - data.DisplayPos.y) * scaleY;
      const float x1 = (command.ClipRect.z - data.DisplayPos.x) * scaleX;
      const float y1 = (command.ClipRect.w - data.DisplayPos.y) * scaleY;
      // A clip rectangle that is empty or inverted after scaling draws nothing.
      if (x1 <= x0 || y1 <= y0) continue;
      // GL's scissor origin is the bottom-left corner. For example, with a height of 600, a clip
      // from y 100 to y 200 becomes a scissor at y 400 with height 100.
      glScissor(GLint(x0), GLint(framebufferHeight - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
      glBindTexture(GL_TEXTURE_2D, GLuint(intptr_t(command.GetTexID())));
      // The index type follows ImDrawIdx's size. The offset is a byte offset into the bound
      // element buffer, and the base vertex adds VtxOffset to each index.
      glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(command.ElemCount),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(size_t(command.IdxOffset) * sizeof(ImDrawIdx)),
                               GLint(command.VtxOffset));
    }
  }
}

}  // namespace kivhost
