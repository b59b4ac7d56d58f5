// The converter's bone tree: bones from the BONE helpers of an exported scene, slots
// from bone names, tree distances, the node order Bones_Apply uses, the bone log, the
// skeleton pass over a scene and the attach points of model scripts.
#include "XMDConv_Skeleton.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <string>
#include <vector>

// Turns the helper and geometry nodes of a scene into a tree of named bones, then flattens that
// tree into the node list of a model. ASE_ParseScene walks the scene once: each BONE helper is
// linked below a bone already in the tree, and each parented mesh is hung on the bone it names, so
// parents must come before whatever refers to them. Names carry data, since ParseName reads the
// slots that ArrangeBySlot later sorts by. Child lists own the bones while m_pParent is a plain
// back pointer, so the two are changed together. Bad input is reported by throwing.
MRTC_IMPLEMENT_UNREGISTERED(CXW_SkeletonBone, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CXW_Skeleton, CReferenceCount);

namespace
{
// The first child of _pNode named _pName, or null.
const CParamNode* FirstChild(const CParamNode* _pNode, const char* _pName)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
		if (_pNode->m_lChildren[i]->m_Name == _pName)
			return _pNode->m_lChildren[i];
	return nullptr;
}

// The integer in C notation at the start of the text after the first _pKey of _Token.
int IntAfter(const CStr& _Token, const char* _pKey)
{
	// The key must be present: callers test Find first, because a -1 here would start the text at
	// the wrong place. For "ROT07" the key is at 0, the text read is "07" and the result is octal
	// 7.
	return _Token.SubStrFrom(_Token.Find(_pKey) + int(strlen(_pKey))).Val_int();
}
} // namespace

// ---------------------------------------------------------------------------------
// Bones
// ---------------------------------------------------------------------------------
CXW_SkeletonBone::CXW_SkeletonBone()
	: m_TreeDist(1), m_pParent(nullptr), m_iBone(0), m_iRotSlot(-1), m_iMoveSlot(-1)
{
	// Bones without a NODE_TM and the fillers of ArrangeBySlot keep this matrix. NODE_TM
	// overwrites only three columns, so the fourth also comes from here.
	m_Transform.Unit();
}

CXW_SkeletonBone::~CXW_SkeletonBone()
{
	// Children outlive their list entry only when held elsewhere; they lose the parent.
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i] && m_lspChildren[i]->m_pParent == this)
			m_lspChildren[i]->m_pParent = nullptr;
}

// Does not detach the child from an earlier parent; a bone that has one must go through
// RemoveChild first or it ends up in two child lists.
void CXW_SkeletonBone::AddChild(spCXW_SkeletonBone _spChild)
{
	m_lspChildren.Add(_spChild);
	_spChild->m_pParent = this;
}

void CXW_SkeletonBone::RemoveChild(CXW_SkeletonBone* _pChild)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i].Get() == _pChild)
		{
			// The list entry may be the last reference, so this one keeps the bone alive until its
			// parent pointer has been cleared.
			spCXW_SkeletonBone spKeep = m_lspChildren[i];
			m_lspChildren.Del(i);
			spKeep->m_pParent = nullptr;
			return;
		}
	ThrowError("RemoveChild", "Bone not a child of this object.");
}

// With duplicate names the first bone in depth-first order wins, so later ones can't be reached by
// name.
CXW_SkeletonBone* CXW_SkeletonBone::FindBone_r(const CStr& _Name)
{
	if (m_Name == _Name)
		return this;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CXW_SkeletonBone* pFound = m_lspChildren[i]->FindBone_r(_Name))
			return pFound;
	return nullptr;
}

void CXW_SkeletonBone::AddChildren_r(TList_Vector<spCXW_SkeletonBone>& _lBones)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		_lBones.Add(m_lspChildren[i]);
		m_lspChildren[i]->AddChildren_r(_lBones);
	}
}

// Walks outward to the parent and the children, skipping the neighbour it came from, which is
// enough to end the walk because a tree has no loops. Two children of one bone are 2 apart: one
// step up, one step down.
int CXW_SkeletonBone::TreeDistance_r(const CXW_SkeletonBone* _pTarget, const CXW_SkeletonBone* _pFrom, int _Depth) const
{
	if (this == _pTarget)
		return _Depth;
	int Result = XW_SKELETON_NOTCONNECTED;
	if (m_pParent && m_pParent != _pFrom)
		Result = std::min(m_pParent->TreeDistance_r(_pTarget, this, _Depth + 1), int(XW_SKELETON_NOTCONNECTED));
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		const CXW_SkeletonBone* pChild = m_lspChildren[i];
		if (pChild != _pFrom)
			Result = std::min(Result, pChild->TreeDistance_r(_pTarget, this, _Depth + 1));
	}
	return Result;
}

void CXW_SkeletonBone::SetRotSlot(int _Slot)
{
	// The node order fills every slot below the largest one: a slot from a name is
	// kept to the track range of the run-time skeleton.
	if (_Slot < 0 || _Slot > XW_SKELETON_MAXROTSLOT)
		ThrowError("ParseName", CStr("Invalid rotation slot %d", _Slot).Str());
	m_iRotSlot = _Slot;
	LogToSystemLog(m_Name + CStr(": Rot-index %d", m_iRotSlot));
}

void CXW_SkeletonBone::ParseName(CStr _Name)
{
	// The whole text stays the name, keys included and in its own letter case, so a NODE_PARENT
	// must spell out "Hips,ROT3" to find that bone.
	m_Name = _Name;
	CStr Upper = _Name.UpperCase();
	while (Upper.Len())
	{
		// GetStrSep takes the token off the front of Upper, which ends the loop. "Hips,ROT3,MOVE1"
		// gives the tokens HIPS, ROT3 and MOVE1, hence rotation slot 3 and movement slot 1. A key
		// counts anywhere in its token, and ROT is tested first, so a token holding both sets only
		// the rotation slot.
		CStr Token = Upper.GetStrSep(",");
		if (Token.Find("ROT") >= 0)
			SetRotSlot(IntAfter(Token, "ROT"));
		else if (Token.Find("MOVE") >= 0)
		{
			m_iMoveSlot = IntAfter(Token, "MOVE");
			LogToSystemLog(m_Name + CStr(": Move-index %d", m_iMoveSlot));
		}
	}
}

void CXW_SkeletonBone::AddSurfaceSuffix_r(CStr _Suffix)
{
	for (int i = 0; i < m_lspVolumes.Len(); i++)
		m_lspVolumes[i]->AddSurfaceSuffix(_Suffix);
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->AddSurfaceSuffix_r(_Suffix);
}

namespace
{
CStr MeshCounts(const CMAX_Mesh* _pMesh)
{
	// A null mesh still prints an entry, so the log line shows one pair of counts per volume or
	// solid.
	return _pMesh ? CStr(",  (Tri %d, Verts %d)", _pMesh->m_lFaces.Len(), _pMesh->m_lVertices.Len())
				  : CStr(",  (Tri 0, Verts 0)");
}
} // namespace

void CXW_SkeletonBone::LogTree_r(int _Depth)
{
	const CStr Indent(std::string(size_t(_Depth) * 3, ' ').c_str());
	CStr Line = Indent + CStr("%d, DEFORM, Rot %d, Move %d, TreeDist %d, (%s), %s, SOLIDS", m_iBone, m_iRotSlot,
						 m_iMoveSlot, m_TreeDist, m_Name.Str(), CVec3Dfp32(m_Transform.GetRow(3)).GetString().Str());
	for (int i = 0; i < m_lspVolumes.Len(); i++)
		Line = Line + MeshCounts(m_lspVolumes[i]->m_spMesh);
	LogToSystemLog(Line);
	if (m_lspPhysSolids.Len())
	{
		CStr Phys = Indent + CStr("%d, PHYS SOLIDS", m_iBone);
		for (int i = 0; i < m_lspPhysSolids.Len(); i++)
			Phys = Phys + MeshCounts(m_lspPhysSolids[i]->m_spMesh);
		LogToSystemLog(Phys);
	}
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->LogTree_r(_Depth + 1);
}

// ---------------------------------------------------------------------------------
// The skeleton
// ---------------------------------------------------------------------------------
void CXW_Skeleton::ASE_AddBone(const CParamNode* _pHelper)
{
	const CParamNode* pClass = FirstChild(_pHelper, "HELPER_CLASS");
	// Helpers without a class are skipped like those of another class.
	if (!pClass || pClass->m_lParams[0].CompareNoCase("BONE") != 0)
		return;

	spCXW_SkeletonBone spBone = new CXW_SkeletonBone;
	if (!spBone)
		ThrowMemError("ASE_AddBone");
	for (int i = 0; i < _pHelper->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pHelper->m_lChildren[i];
		if (pChild->m_Name == "NODE_NAME")
		{
			spBone->ParseName(pChild->m_lParams[0]);
			// Only the first named bone gets into the tree without a parent. A later one with no
			// NODE_PARENT is held by spBone alone and is gone on return, so bones naming it as
			// parent raise the undefined parent error.
			if (!m_spRoot)
				m_spRoot = spBone;
		}
		else if (pChild->m_Name == "NODE_PARENT")
		{
			if (!m_spRoot)
				ThrowError("ASE_AddBone", "No root.");
			const CStr& ParentName = pChild->m_lParams[0];
			// The search sees only bones linked so far. While the root is being read it is the
			// whole tree, so a NODE_PARENT there either isn't found or names the root itself and
			// fails the loop test below.
			CXW_SkeletonBone* pParent = m_spRoot->FindBone_r(ParentName);
			if (!pParent)
				ThrowError("ASE_AddBone",
					CStr("Undefined parent-bone (%s) for node %s", ParentName.Str(), spBone->m_Name.Str()).Str());
			// A bone hung below itself would make the tree a loop.
			for (const CXW_SkeletonBone* p = pParent; p; p = p->m_pParent)
				if (p == spBone.Get())
					ThrowError("ASE_AddBone",
						CStr("Bone %s can not be its own parent-bone (%s)", spBone->m_Name.Str(), ParentName.Str()).Str());
			// A bone stays in one child list: a second parent moves it.
			if (spBone->m_pParent)
				spBone->m_pParent->RemoveChild(spBone);
			pParent->AddChild(spBone);
		}
		else if (pChild->m_Name == "NODE_TM")
		{
			static const char* const s_lRows[4] = {"TM_ROW0", "TM_ROW1", "TM_ROW2", "TM_ROW3"};
			// A missing row keeps its unit matrix values. Row 3 is the pivot position.
			for (int r = 0; r < 4; r++)
				if (const CParamNode* pRow = FirstChild(pChild, s_lRows[r]))
					for (int c = 0; c < 3; c++)
						spBone->m_Transform.k[r][c] = fp32(pRow->m_lParams[c].Val_fp8());
		}
	}
}

void CXW_Skeleton::ASE_ParseScene(const CParamNode* _pRoot)
{
	for (int i = 0; i < _pRoot->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pRoot->m_lChildren[i];
		if (pChild->m_Name == "HELPEROBJECT")
		{
			ASE_AddBone(pChild);
			continue;
		}
		if (pChild->m_Name != "GEOMOBJECT")
			continue;
		const CParamNode* pParentNode = FirstChild(pChild, "NODE_PARENT");
		if (!pParentNode)
			continue;
		// Reached only for geometry with a parent, so a scene with just unparented geometry gets
		// the "No skeleton in file." error at the end instead.
		if (!m_spRoot)
			ThrowError("ASE_ParseScene", "No bones exported in file.");
		const CParamNode* pNameNode = FirstChild(pChild, "NODE_NAME");
		if (!pNameNode)
			continue;
		const CStr& ParentName = pParentNode->m_lParams[0];
		const CStr& ObjectName = pNameNode->m_lParams[0];
		CXW_SkeletonBone* pBone = m_spRoot->FindBone_r(ParentName);
		if (!pBone)
			ThrowError("ASE_ParseScene", CStr("Undefined parent-bone (%s) for geometry object %s ", ParentName.Str(),
											 ObjectName.Str()).Str());
		const CParamNode* pMeshNode = FirstChild(pChild, "MESH");
		if (!pMeshNode)
			continue;

		spCMAX_Mesh spMesh = new CMAX_Mesh;
		if (!spMesh)
			ThrowMemError("ASE_ParseScene");
		spMesh->ASE_AddMesh(pMeshNode);
		spMesh->m_Name = ObjectName.UpperCase();
		spMesh->m_ParentName = ParentName;

		// Find must return 0, so PHYS counts only as a prefix; "LegPhys" becomes an influence
		// volume.
		if (ObjectName.UpperCase().Find("PHYS") == 0)
		{
			spCXW_BonePhysicsSolid spSolid = new CXW_BonePhysicsSolid;
			if (!spSolid)
				ThrowMemError("ASE_ParseScene");
			spSolid->m_spMesh = spMesh;
			spSolid->ParseKeys(ObjectName);
			pBone->m_lspPhysSolids.Add(spSolid);
		}
		else
		{
			spCXW_BoneInfluenceVolume spVol = new CXW_BoneInfluenceVolume;
			if (!spVol)
				ThrowMemError("ASE_ParseScene");
			spVol->m_spMesh = spMesh;
			pBone->ParseVolumeKeys(spVol, ObjectName);
			// The bone's own name is read for volume keys too, after the object's name, so keys
			// written there reach every volume hung on the bone.
			pBone->ParseVolumeKeys(spVol, pBone->m_Name);
			pBone->m_lspVolumes.Add(spVol);
		}
	}
	if (!m_spRoot)
		ThrowError("ASE_ParseScene", "No skeleton in file.");
}

TList_Vector<spCXW_SkeletonBone> CXW_Skeleton::GetBoneList()
{
	TList_Vector<spCXW_SkeletonBone> lBones;
	if (!m_spRoot)
		return lBones;
	// AddChildren_r leaves out the bone it is called on, so the root is added by hand.
	lBones.Add(m_spRoot);
	m_spRoot->AddChildren_r(lBones);
	ArrangeBySlot(lBones);
	return lBones;
}

void CXW_Skeleton::ArrangeBySlot(TList_Vector<spCXW_SkeletonBone>& _lBones)
{
	// Sorted by slot; bones of equal slots keep their depth-first order.
	std::vector<spCXW_SkeletonBone> lSorted;
	lSorted.reserve(size_t(_lBones.Len()));
	for (int i = 0; i < _lBones.Len(); i++)
	{
		const int Slot = _lBones[i]->m_iRotSlot;
		// Each slot below the largest one takes a node: a slot beyond the track range
		// would make fillers without end.
		if (Slot > XW_SKELETON_MAXROTSLOT)
			ThrowError_static("Bones_Apply", CStr("Invalid rotation slot %d", Slot).Str());
		lSorted.push_back(_lBones[i]);
	}
	std::stable_sort(lSorted.begin(), lSorted.end(),
		[](const spCXW_SkeletonBone& _a, const spCXW_SkeletonBone& _b) { return _a->m_iRotSlot < _b->m_iRotSlot; });

	// Slotless bones go to the spare list, last first.
	std::vector<spCXW_SkeletonBone> lList, lSpare;
	// Filled backwards so that pop_back below hands out the first slotless bone first.
	for (int i = int(lSorted.size()) - 1; i >= 0; i--)
		if (lSorted[size_t(i)]->m_iRotSlot < 0)
			lSpare.push_back(lSorted[size_t(i)]);
	for (size_t i = 0; i < lSorted.size(); i++)
		if (lSorted[i]->m_iRotSlot >= 0)
			lList.push_back(lSorted[i]);

	// Gaps below a slot are filled by the spare bones, first in sorted order first,
	// then by new empty bones.
	for (size_t p = 1; p < lList.size(); p++)
	{
		const int Prev = lList[p - 1]->m_iRotSlot;
		const int Slot = lList[p]->m_iRotSlot;
		// Sorting puts equal slots side by side, and fillers go in only ahead of a slot that is
		// too high, so comparing neighbours finds every duplicate.
		if (Prev >= 0 && Prev == Slot)
			ThrowError_static("Bones_Apply", CStr("Two or more bones use rotation-track %d", Slot).Str());
		// The insertion moves the bone up one place, and the next pass tests it again. With slots
		// 0 and 3 and one slotless bone, the spare goes to 1, a new bone to 2, and slot 3 then
		// sits at index 3.
		if (Slot > int(p))
		{
			spCXW_SkeletonBone spFiller;
			if (lSpare.size())
			{
				spFiller = lSpare.back();
				lSpare.pop_back();
			}
			else
			{
				spFiller = new CXW_SkeletonBone;
				if (!spFiller)
					ThrowMemError_static("Bones_Apply");
			}
			lList.insert(lList.begin() + std::ptrdiff_t(p), spFiller);
		}
	}
	// Leftover spares stay in reversed order: slotless A, B, C with no gaps to fill end the list
	// as C, B, A.
	for (size_t i = 0; i < lSpare.size(); i++)
		lList.push_back(lSpare[i]);

	// The filling starts at index 1, so nothing is put in front of the lowest slot. Slots 1 and 2
	// without a 0 leave slot 1 at index 0 and raise this error.
	for (size_t i = 0; i < lList.size(); i++)
		if (lList[i]->m_iRotSlot >= 0 && lList[i]->m_iRotSlot != int(i))
			ThrowError_static("Bones_Apply", "Internal error.");

	_lBones.SetLen(0);
	for (size_t i = 0; i < lList.size(); i++)
		_lBones.Add(lList[i]);
}

// ---------------------------------------------------------------------------------
// Attach points
// ---------------------------------------------------------------------------------
void CTriangleMesh::ApplyAttachPoint(CXR_Skeleton* _pSkel, int _iAttach, CStr _Value)
{
	CVec3Dfp32 Pos;
	Pos.ParseString(_Value);
	ApplyAttachPoint(_pSkel, _iAttach, Pos);
}

void CTriangleMesh::ApplyAttachPoint(CXR_Skeleton* _pSkel, int _iAttach, const CVec3Dfp32& _Pos)
{
	if (_iAttach < 0 || _iAttach > XW_SKELETON_MAXATTACH)
		ThrowError("CTriangleMesh::ApplyAttachPoint", CStr("Invalid attachment number %d", _iAttach).Str());
	// Grows the list only, so a lower number applied later keeps the higher points. Number 6 on a
	// list of 2 makes it 7 long.
	if (_pSkel->m_lAttachPoints.Len() < _iAttach + 1)
		_pSkel->m_lAttachPoints.SetLen(_iAttach + 1);
	// Taken after SetLen, since resizing may move the elements.
	CXR_SkeletonAttachPoint& Point = _pSkel->m_lAttachPoints[_iAttach];
	Point.m_iNode = 0;
	Point.m_Flags = 0;
	Point.m_LocalPos = _Pos;
	LogToSystemLog(CStr("Attachpoint %i: %s", _iAttach, _Pos.GetFilteredString(0).Str()));
}
