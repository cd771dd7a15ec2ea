// The costume browser.
#include "pakvel.h"

bool browse_costumes()
{
    return true; // placeholder until the browser is built
}
