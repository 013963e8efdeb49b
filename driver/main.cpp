// tpulens: documents a compiled Turbo Pascal unit file as a paginated
// listing, NAME.LST.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "driver/dialogue.h"
#include "driver/documenter.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "unitimage/image_access.h"

int main(int argc, char** argv) {
  Platform::CONSOLEINIT();
  try {
    // With arguments the program is a batch tool and asks nothing.
    if (argc > 1) return Documenter::RUNBATCH(std::vector<std::string>(argv + 1, argv + argc));
    return Documenter::RUNDIALOGUE();
  } catch (const Platform::POINTERVIOLATION&) {
    Documenter::REPORTERROR("Pointer Violation");
    return Platform::EXIT_POINTERVIOLATION;
  } catch (const Platform::RUNTIMEERROR& e) {
    Documenter::REPORTERROR("tpulens: run-time error: " + e.MESSAGE);
    return e.EXITCODE;
  } catch (const std::bad_alloc&) {
    Documenter::REPORTERROR("tpulens: run-time error: not enough memory");
    return Platform::EXIT_NOMEMORY;
  }
}
