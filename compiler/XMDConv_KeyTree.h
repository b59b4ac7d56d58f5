// Copies between the two generations of description trees: registry trees (a name, a
// value and children per node) and key-container trees (every node typed by its
// "CLASSNAME" key, holding plain keys and child nodes). The surface parser reads key
// trees; exporters write registries, so a registry is copied into a key tree before
// it is parsed.
#ifndef XMDCONV_KEYTREE_H
#define XMDCONV_KEYTREE_H

class CRegistry;
class CKeyContainerNode;

// Fills _pDest (not null) from _pSource (not null): a non-empty node name becomes the
// key "CLASSNAME"; each child with children, or whose value is exactly "$forcechild",
// becomes a child node converted the same way; every other child becomes a key with
// its name and value. Keys and child nodes each keep the order of the registry
// children.
void CRegistryToKeyTree(const CRegistry* _pSource, CKeyContainerNode* _pDest);

// The inverse copy, appended to _pDest's children (neither may be null): the
// "CLASSNAME" key names _pDest itself (upper-cased, value "$forcechild"); every
// other key becomes a child with its name and value, each data value j a child
// "$D<j>", and each child node a child converted the same way, in that order.
void KeyTreeToRegistry(const CKeyContainerNode* _pSource, CRegistry* _pDest);

#endif
