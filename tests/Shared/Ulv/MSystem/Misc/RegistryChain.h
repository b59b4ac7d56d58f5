// A registry of one chain of nodes, for the tests of the stored forms' nesting limits.
#ifndef REGISTRYCHAIN_H
#define REGISTRYCHAIN_H

#include "Misc/MRegistry.h"

namespace NTestSupport
{
// A root with _Levels nodes "N" below it, each the only child of the one above; the
// deepest holds the value "deepest".
inline spCRegistry RegistryChain(int _Levels)
{
	spCRegistry spRoot = new CRegistry_Dynamic;
	CRegistry* pNode = spRoot;
	for (int i = 0; i < _Levels; i++)
		pNode = pNode->CreateDir("N");
	pNode->SetThisKey("deepest");
	return spRoot;
}
} // namespace NTestSupport

#endif
