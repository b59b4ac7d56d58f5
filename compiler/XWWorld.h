// CXWorld: the world compiler's world. It holds what the compile of one map builds: the
// BSP models (the world model first), one key registry per map entity, the surfaces the
// map's brushes name, and the world's flag word. AddMap reads a map into it.
//
// The world file, the light, navigation and radiosity builds that complete it come
// later; what is here is what the map reader fills. One thread at a time.
#ifndef XWWORLD_H
#define XWWORLD_H

#include "Misc/MRegistry.h"
#include "XWBSPModel.h"

enum
{
	XW_WORLDFLAGS_LIGHTFROMMODEL1 = 1 << 9, // the light build starts at model 1
};

class CXWorld : public CReferenceCount
{
public:
	TList_Vector<TPtr<CXR_BSP_Model>> m_lspModels;      // model 0 is the world model
	TList_Vector<spCRegistry> m_lspObjectAttributes; // one registry per entity, in map order
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;       // shared with the map reader
	int32 m_Flags;                                       // XW_WORLDFLAGS_*
	// The folder every file a map names must lie in (clones, sub-maps). Empty: the
	// folder of the map given to AddMap.
	CStr m_ContentRoot;

	CXWorld();

	// Reads the map _Path into the world: an ".XMP" file (extension compared without
	// regard to case) through CMAP_Parser::LoadXMP with the load flags _Flags
	// (XMP_LOADFLAGS_*); ".MAP" is refused by CMAP_Parser::Load; any other extension
	// raises "Unsupported file format: " with the path. A map that fails leaves the
	// models and registries as they were before the call.
	void AddMap(const CStr& _Path, int _Flags);
};

typedef TPtr<CXWorld> spCXWorld;

#endif
