/* The full edition for tests: the capabilities this edition switches off
 * (annotations, 3D models, forms) follow the capability table while a
 * FullEdition lives. Only test binaries link it; the program keeps them off. */
#pragma once

class FullEdition {
public:
    FullEdition();
    ~FullEdition();
    FullEdition(const FullEdition &) = delete;
    FullEdition &operator=(const FullEdition &) = delete;
};
