// Stands for architecture attachment: no architecture is attached yet.
#include "engine/seams/seams.hpp"

namespace hdl_engine::seams {

void attach(std::vector<instances::Definition>&, const std::vector<instances::ArchitectureDefinition>&) {}

}  // namespace hdl_engine::seams
