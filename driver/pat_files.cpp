// The signature patterns of a unit in a batch run (--pat): NAME.PAT,
// written under the rules of the run's other outputs.
#include <filesystem>

#include "driver/batch_run.h"
#include "driver/messages.h"
#include "model/reloc_target.h"
#include "views/pat/pat_text.h"

namespace Documenter {

bool PATFILEOF(Model::RESOLVER& R, const std::string& PATH, const UnitImage::UNITIMAGE& IMAGE, uint32_t MEMBERNO,
               Model::SCRATCH* SCRATCH, std::string& TEXT, std::string& LEFTOUT) {
  Model::UNITMODEL m = Model::BUILDMODEL(IMAGE, Model::MP_ALL, SCRATCH);
  if (m.NAME.empty()) {
    TEXT = "the patterns of a \"" + SHOWTEXT(m.SIGNATURE) + "\" unit cannot be written: " +
           (m.FAULTS.empty() ? std::string("its dictionary is not decoded") : m.FAULTS.front());
    return false;
  }
  // The other units the relocation entries name are looked for as -a does.
  std::string home = PATH == "-" ? std::string() : std::filesystem::path(PATH).parent_path().string();
  Model::RELOCNAMES names = Model::NAMERELOCATIONS(m, R, home, MEMBERNO > 0 ? PATH : std::string());
  PATTEXTRESULT p = PATTEXT(m, names);
  TEXT = std::move(p.TEXT);
  // Code that cannot be read whole gives no line: what was left out is
  // said, and the unit counts as stopped, as a listing cut short does.
  LEFTOUT.clear();
  if (p.CUT) {
    LEFTOUT = "the code segments' tables lead outside the file; no patterns are written";
  } else if (p.LEFTOUT > 0) {
    LEFTOUT = std::to_string(p.LEFTOUT) + (p.LEFTOUT == 1 ? " code block is" : " code blocks are") +
              " left out: their code or relocation entries lie outside the file";
  }
  return true;
}

}  // namespace Documenter
