/*
 * Maps each FFGL dispatcher code to the readable name, with the number in parentheses, that every
 * message about a plugMain call uses.
 */
#include "host/FfglTypes.h"

namespace kivhost::ffgl {

const char* callName(uint32_t code) {
  // The numbers in the texts repeat the enumerator values in FfglTypes.h, so changing a code means
  // changing its text too.
  switch (code) {
    case kGetInfo: return "get info (0)";
    case kDeinitialise: return "de-initialise (2)";
    case kGetNumParameters: return "number of parameters (4)";
    case kGetParameterName: return "parameter name (5)";
    case kGetParameterDefault: return "parameter default (6)";
    case kGetParameterDisplay: return "parameter display text (7)";
    case kSetParameter: return "set parameter (8)";
    case kGetParameter: return "get parameter (9)";
    case kGetPluginCaps: return "plugin capability (10)";
    case kGetExtendedInfo: return "extended info (13)";
    case kGetParameterType: return "parameter type (15)";
    case kGetInputStatus: return "input status (16)";
    case kProcessOpenGL: return "process frame (17)";
    case kInstantiateGL: return "instantiate GL (18)";
    case kDeinstantiateGL: return "de-instantiate GL (19)";
    case kSetTime: return "set time (20)";
    case kResize: return "resize (23)";
    case kGetNumElements: return "number of option elements (31)";
    case kInitialise: return "initialise (34)";
    case kGetElementName: return "option element name (35)";
    case kGetElementValue: return "option element value (36)";
    case kSetBeatInfo: return "set beat info (38)";
    case kSetHostInfo: return "set host info (39)";
    case kGetRange: return "parameter range (41)";
    case kGetDisplayName: return "parameter display name (51)";
    // Any other value falls back to a generic name, so the function always returns a usable
    // string.
    default: return "plugMain call";
  }
}

}  // namespace kivhost::ffgl
