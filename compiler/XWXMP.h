// The XMP map reader. CMAP_Parser reads a map (a key-container script written by the
// level editor) into entities, each with its keys, a CSG tree of convex brushes
// (CSolidNode) and its curved brushes; on the way it expands prefab clones (a subtree
// of another map placed by a transform) and reads the sub-maps the worldspawn lists.
// AddToWorld then runs the CSG and fills the world's BSP models and key registries.
//
// A map is outside data. Every file it names (CLONE, SUBMAPS) must resolve inside the
// world's content root; a clone that contains itself, an expansion that grows beyond
// XMP_MAXCLONENODES nodes, a bad plane and an index too large for its face field raise
// a CCException naming the map and the key or entity. CXWorld::AddMap undoes what a
// failed map added to the world.
//
// CutFace, the convex polygon clip of the portal builders, lives here too. One thread
// at a time; a parser holds no process-wide state.
#ifndef XWXMP_H
#define XWXMP_H

#include "MDA_KeyContainer.h"
#include "Misc/MRegistry.h"
#include "Solids/XWSolidTree.h"
#include "XWBSPModel.h"

class CXWorld;

// Load flags of CMAP_Parser::LoadXMP.
enum
{
	XMP_LOADFLAGS_COPYSTRUCTURE = 0x1,  // world navigation and detail sets copied from its structure set
	XMP_LOADFLAGS_NOUSERPORTALS = 0x2,  // FUNC_USERPORTAL entities left out
	XMP_LOADFLAGS_SUBMAP = 0x4,         // the call reads a sub-map (set by the reader itself)
	XMP_LOADFLAGS_NOWORLDGEOMETRY = 0x20, // the world model stays empty
};

// Brush flags carried down the node tree into every CSolid built.
enum
{
	XMP_BRUSHFLAGS_STRUCTURE = 0x1,
	XMP_BRUSHFLAGS_NAVIGATION = 0x80,
	XMP_BRUSHFLAGS_EXCLUDED = 0x100,
};

// The most nodes clone expansion may insert into one map.
constexpr int XMP_MAXCLONENODES = 1000000;

// One loaded XMP file of the parser's cache.
class CXMP : public CReferenceCount
{
public:
	TPtr<CKeyContainerNode> m_spRoot;
	CStr m_FileName; // the file name without its folder
	CStr m_Path;     // the resolved path: the cache key
};

// One entity of the map.
class CMAP_Entity : public CReferenceCount
{
public:
	TList_Vector<CStr> m_lKeyNames; // in file order
	TList_Vector<CStr> m_lKeyValues;
	TPtr<CSolidNode> m_spBrushTree; // null without brushes
	TList_Vector<TPtr<CSplineBrush>> m_lspSplineBrushes;
	CStr m_ClassName;          // CLASSNAME upper-cased
	int32 m_iObjectAttributes; // index in the world's object-attribute list; -1 until AddToWorld

	CMAP_Entity() : m_iObjectAttributes(-1) {}

	// The first key of that name (case-sensitive), or -1.
	int GetKeyIndex(const char* _pName) const;
	// The value of the first key of that name; empty when absent.
	CStr GetKeyValue(const char* _pName) const;
	// Replaces the first key of that name, else appends it.
	void SetKey(const char* _pName, const CStr& _Value);
	void AddKey(const char* _pName, const CStr& _Value);
	void DeleteKey(const char* _pName);
	// "CLASSNAME, TARGETNAME" or the class alone: names the entity in error messages.
	CStr GetDescription() const;
};

typedef TPtr<CMAP_Entity> spCMAP_Entity;

// The empty interface base of the map readers.
class CXR_BSP_IO : public CReferenceCount
{
};

class CMAP_Parser : public CXR_BSP_IO
{
public:
	TList_Vector<TPtr<CXMP>> m_lspFiles;          // files read in this parse
	TList_Vector<TPtr<CMAP_Entity>> m_lspEntities; // in creation (depth-first file) order
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces; // the world's list, shared
	CStr m_Path;     // folder of the file of the latest LoadXMP call, with its separator
	int32 m_Flags;   // load flags of the latest LoadXMP call
	CStr m_Root;     // the content root names are resolved in; set by the outermost LoadXMP
	CStr m_ContentRoot; // the root given by the world (may be empty)
	CStr m_CurrentFile; // the map being read, for error messages

	CMAP_Parser();

	// The older MAP format: always "MAP-files are not supported anymore, use XMP.".
	virtual void Load(const CStr& _FileName, CXWorld* _pWorld, int _Flags);
	// Reads the map and, unless _Flags has XMP_LOADFLAGS_SUBMAP, its sub-maps and then
	// AddToWorld. File errors, syntax errors and every fault of the map raise.
	virtual void LoadXMP(const CStr& _FileName, CXWorld* _pWorld, int _Flags);

	// The root of the file (empty node name: the cached root itself) or the first node,
	// depth-first, whose NAME equals the node name without regard to case; null with
	// "WARNING: Node %s not found in file %s" when none. _FileName is a resolved path.
	TPtr<CKeyContainerNode> GetNode(const CStr& _FileName, const CStr& _NodeName);
	// Converts a subtree into entities; returns the brushes that belong to no entity.
	TPtr<CSolidNode> AddEntityTree(CKeyContainerNode* _pNode, CMAP_Entity* _pEntity, int _BrushFlags,
		bool _bForcePlayerSolid);
	// The index in m_lspSurfaces of the surface of that name (case ignored); a missing
	// one warns and gives "*DEFAULT", whose absence raises "Surface not found : *DEFAULT".
	int GetSurfaceIndex(const CStr& _Name) const;
	// A file name the map gives under _pKey, as a path inside the content root; any
	// other name raises naming the key, the value and the map.
	CStr ResolvePath(const CStr& _Name, const char* _pKey) const;

	// Runs the CSG and converts every entity into the world's models and registries.
	void AddToWorld(CXWorld* _pWorld);

	// Merges a sub-map's worldspawn into the main one: its brush tree becomes one more
	// child (or the tree), its spline brushes are appended, its keys dropped.
	static void MergeWorldspawn(CMAP_Entity& _Target, CMAP_Entity& _Source);
	// The placement of a node's keys: ANGLES (degrees, rotations about Z, X, Y in that
	// order) or ANGLE (yaw), then ORIGIN as the translation.
	static CMat4Dfp64 GetPlacement(const CKeyContainer& _Keys);
	// Rewrites the placement keys of the subtree for the transform _R (ANGLES, ORIGIN,
	// BRUSHTRANSFORM) and appends _Suffix to every key whose name contains "TARGET".
	static void TransformTree(CKeyContainerNode* _pNode, const CMat4Dfp64& _R, const CStr& _Suffix);

private:
	// Expands the clones of the subtree; _lChain holds the (file, node) pairs being
	// expanded, _nInserted the nodes inserted so far.
	void ExpandClones(CKeyContainerNode* _pNode, TList_Vector<CStr>& _lChain, int& _nInserted);
	void AddEntityToWorld(CXWorld* _pWorld, int _iEntity, int& _iUserPortal, int _iWorldModel);
	[[noreturn]] void Fail(const char* _pFunction, const CStr& _Message) const;
};

typedef TPtr<CMAP_Parser> spCMAP_Parser;

// A registry holding the attributes' keys, each added with CRegistry::AddKey (name,
// value) in order: "A\B" creates nested keys, a repeated name overwrites.
spCRegistry ConvertKeys(const CWObjectAttributes& _Attributes);

// Clips the convex polygon to the front of the plane (a vertex within 0.001 of it
// counts as on it), in place; a polygon wholly behind becomes empty. More than 127
// result vertices raise "Too many vertices." ("CutFace").
void CutFace(TList_Vector<CVec3Dfp64>& _lPolygon, const CPlane3Dfp64& _Plane);

#endif
