/*
 * Finds a parameter by name with a linear scan of the table.
 */
#include "ffgl/CFFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::FindParam(const char* name) const {
  for (const auto& p : params_)
    if (p->GetName() == name) return p.get();
  return nullptr;
}
