// kivhost info: the info record and the parameter table as a host shows it.

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/HostFramebuffer.h"
#include "host/HostSession.h"
#include "host/PluginInstance.h"

#include <algorithm>
#include <cstdio>

namespace kivhost {

namespace {

constexpr uint32_t kProbeSize = 64;  // display names need an instance; its size is irrelevant

// Text and buffer parameters show "-". Other kinds show the minimum and maximum, marked
// "(assumed)" when the plugin gave no range.
std::string rangeText(const ParamInfo& param) {
  if (isTextParam(param.type) || param.type == ffgl::kParamBuffer) return "-";
  std::string text = formatNumber(param.min) + " .. " + formatNumber(param.max);
  return param.hasRange ? text : text + " (assumed)";
}

std::string defaultText(const ParamInfo& param) {
  if (isTextParam(param.type) || param.type == ffgl::kParamBuffer) return "-";
  return describeValue(param, param.defaultValue);
}

// The option labels are joined with " | ". A parameter without options gives an empty string.
std::string labelsText(const ParamInfo& param) {
  std::string text;
  for (const OptionLabel& option : param.options) text += (text.empty() ? "" : " | ") + option.label;
  return text;
}

void printIdentity(const HostSession& session, const std::string& path) {
  const PluginIdentity& id = session.identity();
  std::printf("library      %s\n", path.c_str());
  std::printf("id           %s\n", id.uniqueId.c_str());
  std::printf("name         %s\n", id.name.c_str());
  std::printf("api          %u.%u\n", id.apiMajor, id.apiMinor);
  std::printf("type         %s (%u)\n", pluginTypeName(id.type), id.type);
  if (id.hasExtendedInfo) {
    std::printf("version      %u.%u\n", id.pluginMajor, id.pluginMinor);
    if (!id.description.empty()) std::printf("description  %s\n", id.description.c_str());
    if (!id.about.empty()) std::printf("about        %s\n", id.about.c_str());
  } else {
    std::printf("version      (no extended info)\n");
  }
  std::printf("inputs       %u\n", session.inputCount());
  std::printf("host time    %s\n", session.wantsHostTime() ? "wanted" : "not wanted");
}

void printParameters(const std::vector<ParamInfo>& parameters) {
  std::printf("\nparameters   %zu\n", parameters.size());
  // The widths start at the headings' lengths ("name" is 4 characters, "display name" is 12), so
  // no column is narrower than its heading.
  size_t nameWidth = 4, displayWidth = 12;
  for (const ParamInfo& p : parameters) {
    nameWidth = std::max(nameWidth, p.name.size());
    displayWidth = std::max(displayWidth, p.displayName.size());
  }
  // printf's "*" width takes an int.
  const int nw = int(nameWidth), dw = int(displayWidth);
  std::printf("%-5s %-*s  %-*s  %-10s  %-16s  %-14s  %s\n", "index", nw, "name", dw, "display name", "kind",
              "range", "default", "options");
  for (const ParamInfo& p : parameters)
    std::printf("%-5u %-*s  %-*s  %-10s  %-16s  %-14s  %s\n", p.index, nw, p.name.c_str(), dw,
                p.displayName.empty() ? "-" : p.displayName.c_str(), kindName(p.type), rangeText(p).c_str(),
                defaultText(p).c_str(), labelsText(p).c_str());
}

}  // namespace

int runInfo(const InfoOptions& options) {
  // A strict session is used here.
  HostSession session(options.plugin, /*lenient=*/false);
  printIdentity(session, options.plugin);

  // The framebuffer is bound before the instance is made. The instance exists only to read display
  // names, so its size does not matter.
  HostFramebuffer framebuffer(kProbeSize, kProbeSize);
  framebuffer.bind();
  try {
    PluginInstance instance(session.library(), session.parameters(), kProbeSize, kProbeSize);
    instance.readDisplayNames(session.parameters());
    instance.destroy();
  } catch (const HostError&) {
    printParameters(session.parameters());  // without display names, then the error
    std::fflush(stdout);
    throw;
  }
  printParameters(session.parameters());
  std::fflush(stdout);
  session.finish();
  return 0;
}

}  // namespace kivhost
