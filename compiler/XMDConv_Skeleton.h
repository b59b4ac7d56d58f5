// The converter's bone tree: a CXW_Skeleton holds the root CXW_SkeletonBone; every
// bone carries its name, its model-space matrix, its children, the rotation and
// movement slots (animation tracks) read from its name, a tree distance, and the
// closed scene meshes hung on it: influence volumes, which skin the model's vertices,
// and physics solids, which become the model's collision solids.
//
// Bones come from the BONE helper objects of an exported scene (ASE_ParseScene) or
// from XRG files. CTriangleMesh::Bones_Apply (XMDConv.h) then fills the model's
// run-time skeleton in node order: bone i of GetBoneList uses rotation slot i.
//
// Name keys (upper-cased, split at ","; the value follows the key directly):
//   bone names:   ROTn (rotation slot), MOVEn (movement slot)
//   volume names: FALLOFFf, EXCL, PRIORf, TREEDISTn, STRf, ROTn, MOVEn, SURFa;b
//   solid names:  PHYSTYPEn (a geometry object whose name begins with PHYS)
// Integers are read in C notation (07 is octal 7, 0x1F is 31, 08 reads as 0).
#ifndef XMDCONV_SKELETON_H
#define XMDCONV_SKELETON_H

#include "MAX_Scene.h"

class CSolid;
class CXW_SkeletonBone;
typedef TPtr<CXW_SkeletonBone> spCXW_SkeletonBone;

enum
{
	XW_SKELETON_MAXROTSLOT = 127,    // rotation slots a name may give: 0 .. 127
	XW_SKELETON_APPLYMAXROTSLOT = 40, // the full Bones_Apply accepts slots 0 .. 40
	XW_SKELETON_MAXATTACH = 255,     // attach points 0 .. 255
	XW_SKELETON_NOTCONNECTED = 10000, // tree distance between unconnected bones
	XW_SKELETON_MAXINFLUENCES = 3,   // influences kept per vertex
};

// A closed mesh on a bone that claims the vertices inside and near it.
class CXW_BoneInfluenceVolume : public CReferenceCount
{
	MRTC_DECLARE;

public:
	spCMAX_Mesh m_spMesh;         // convex, closed, outward faces; may be null (skipped)
	fp64 m_Priority;              // a vertex inside several volumes goes to the highest
	fp32 m_Falloff;               // distance outside over which the weight falls to 0; <= 0: 1 inside only
	fp32 m_Strength;              // factor on the weight
	TList_Vector<CStr> m_lSurfaces; // surfaces it may claim; empty: all

	CXW_BoneInfluenceVolume();

	// True when the list is empty or names _pSurface (any letter case).
	bool AppliesToSurface(const char* _pSurface) const;
	void AddSurfaceSuffix(CStr _Suffix);
};

typedef TPtr<CXW_BoneInfluenceVolume> spCXW_BoneInfluenceVolume;

// A convex closed mesh on a bone that becomes a collision solid of the model.
class CXW_BonePhysicsSolid : public CReferenceCount
{
	MRTC_DECLARE;

public:
	spCMAX_Mesh m_spMesh; // may be null (skipped)
	int32 m_PhysType;     // stored in the thin solid's second field

	CXW_BonePhysicsSolid();

	// The PHYSTYPE tokens of a name (the last one wins); logs each.
	void ParseKeys(CStr _Text);
};

typedef TPtr<CXW_BonePhysicsSolid> spCXW_BonePhysicsSolid;

class CXW_SkeletonBone : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_TreeDist;        // steps at which other bones may still share this bone's vertices
	CStr m_Name;
	CMat4Dfp32 m_Transform;  // model space; row 3 is the pivot
	CXW_SkeletonBone* m_pParent; // not owned; null for the root and bones outside a tree
	TList_Vector<spCXW_SkeletonBone> m_lspChildren;
	int32 m_iBone;           // run-time node index, set by Bones_Apply
	int32 m_iRotSlot;        // -1: none
	int32 m_iMoveSlot;       // -1: none
	TList_Vector<spCXW_BoneInfluenceVolume> m_lspVolumes;
	TList_Vector<spCXW_BonePhysicsSolid> m_lspPhysSolids;

	CXW_SkeletonBone();
	~CXW_SkeletonBone();

	void AddChild(spCXW_SkeletonBone _spChild);
	// "Bone not a child of this object." when _pChild is not one.
	void RemoveChild(CXW_SkeletonBone* _pChild);
	// This bone, then each child's subtree in order; exact, case-sensitive name.
	CXW_SkeletonBone* FindBone_r(const CStr& _Name);
	// Appends the subtree below this bone depth first (this bone not included).
	void AddChildren_r(TList_Vector<spCXW_SkeletonBone>& _lBones);
	// Parent/child steps from this bone to _pTarget, XW_SKELETON_NOTCONNECTED when
	// they are not connected. _pFrom is the bone the walk came from (null to start).
	int TreeDistance_r(const CXW_SkeletonBone* _pTarget, const CXW_SkeletonBone* _pFrom = nullptr, int _Depth = 0) const;
	// Sets the name and reads its ROT and MOVE tokens. A rotation slot outside 0 ..
	// 127 raises "Invalid rotation slot %d".
	void ParseName(CStr _Name);
	// The volume keys of _Text into _pVol and this bone (see the head of the file).
	void ParseVolumeKeys(CXW_BoneInfluenceVolume* _pVol, CStr _Text);
	// Distance from _p to the volume that gave the bone its claim; _Weight and
	// _Priority get the claim on the point of surface _pSurface.
	fp32 GetInfluence(const CVec3Dfp32& _p, fp32& _Weight, fp32& _Priority, const char* _pSurface) const;
	void AddSurfaceSuffix_r(CStr _Suffix);
	// The bone lines of the subtree to the system log, three blanks per depth.
	void LogTree_r(int _Depth);

private:
	void SetRotSlot(int _Slot);
};

class CXW_Skeleton : public CReferenceCount
{
	MRTC_DECLARE;

public:
	spCXW_SkeletonBone m_spRoot;

	// One HELPEROBJECT node: a BONE helper becomes a bone linked into the tree (the
	// first one named is the root; others hang on their NODE_PARENT, which must come
	// earlier in the file). Other helpers are ignored.
	void ASE_AddBone(const CParamNode* _pHelper);
	// The skeleton pass over a scene's root node: bones from the helper objects, then
	// the geometry objects under bones as influence volumes or (names beginning with
	// PHYS) physics solids. "No skeleton in file." when no bone was read.
	void ASE_ParseScene(const CParamNode* _pRoot);
	// The bones in node order: bone i uses rotation slot i, gaps filled by slotless
	// bones and then by new empty bones (which belong to the list only).
	TList_Vector<spCXW_SkeletonBone> GetBoneList();
	// Arranges _lBones in place as GetBoneList describes. Equal slots keep their order.
	// "Two or more bones use rotation-track %d", "Internal error." (slot 0 unclaimed).
	static void ArrangeBySlot(TList_Vector<spCXW_SkeletonBone>& _lBones);
};

typedef TPtr<CXW_Skeleton> spCXW_Skeleton;

// One bone's claim on the vertex being decided (Bones_CalcInfluence).
class CVertBoneInfo
{
public:
	int32 m_iBone;     // position in the arranged bone list
	fp32 m_Distance;
	fp32 m_Weight;
	fp32 m_Priority;
};

#endif
