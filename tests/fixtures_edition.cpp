#include "fixtures_edition.h"

#include <atomic>

#include "worker/doc_kind.h"

namespace {

std::atomic<int> full_edition_depth{0};

} // namespace

/* Replaces the program's weak definition in every test binary that uses
 * FullEdition; outside one it answers as the program does. */
bool doc_kind_full_edition(void)
{
    return full_edition_depth > 0;
}

FullEdition::FullEdition()
{
    full_edition_depth++;
}

FullEdition::~FullEdition()
{
    full_edition_depth--;
}
