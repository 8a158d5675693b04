/*
 * Defines the factory's construction and copying, which transfer nothing between objects.
 */
#include "objects/zv_factory.h"

CZVFACTORY::CZVFACTORY() = default;
CZVFACTORY::CZVFACTORY(const CZVFACTORY&) {}
CZVFACTORY::~CZVFACTORY() = default;
CZVFACTORY& CZVFACTORY::operator=(const CZVFACTORY&) { return *this; }
