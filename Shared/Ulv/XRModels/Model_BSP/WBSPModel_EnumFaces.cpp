// Face enumeration of the BSP model: the faces of the tree near a box or a sphere, or
// every face once. A face can be listed by many leaves, so every walk marks the faces
// it has met in the tag bit array (m_lFaceTagBits) and records each tag byte it makes
// non-zero in m_liFaceTagged, through which EnumFaces_Untag clears the marks again at
// one byte write per touched byte.
//
// Every index the walks follow (nodes, planes, face runs, faces, vertex runs, vertices,
// mediums, tag bytes) goes through the range-checked lists, so a bad tree raises a
// CCException instead of reading outside its arrays; a tree that loops ends after as
// many levels as it has nodes.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

CXR_Model_BSP::CEnumFacesState CXR_Model_BSP::ms_EnumFaces;

namespace
{
const fp32 ENUMFACES_BOXEPSILON = 0.001f;

bool IsStructureLeaf(const CBSP_Node& _Node)
{
	return (_Node.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
}
} // namespace

void CXR_Model_BSP::EnumFaces_CheckTagArrays(const char* _pFunction)
{
	const int nFaces = m_lFaces.Len();
	if (int64(m_lFaceTagBits.Len()) * 8 < nFaces || m_liFaceTagged.Len() < nFaces)
		ThrowError(_pFunction, "Tag array not initialized.");
}

bool CXR_Model_BSP::EnumFaces_IsTagged(int _iFace) const
{
	return (m_lFaceTagBits[_iFace >> 3] & (1 << (_iFace & 7))) != 0;
}

bool CXR_Model_BSP::EnumFaces_Tag(int _iFace)
{
	uint8& Byte = m_lFaceTagBits[_iFace >> 3];
	const uint8 Bit = uint8(1 << (_iFace & 7));
	if (Byte & Bit)
		return false;
	if (!Byte)
	{
		// A count left over from another model's walk can pass this model's list.
		if (ms_nFaceTagged >= m_liFaceTagged.Len())
			ThrowError("EnumFaces_Tag", CStr("Tag list full. (%d/%d)", ms_nFaceTagged, m_liFaceTagged.Len()).Str());
		m_liFaceTagged[ms_nFaceTagged++] = uint16(_iFace);
	}
	Byte |= Bit;
	return true;
}

void CXR_Model_BSP::EnumFaces_Untag()
{
	for (int i = 0; i < ms_nFaceTagged; i++)
	{
		const int iByte = m_liFaceTagged[i] >> 3;
		if (iByte < m_lFaceTagBits.Len())
			m_lFaceTagBits[iByte] = 0;
	}
	ms_nFaceTagged = 0;
}

void CXR_Model_BSP::EnumFaces_Write(int _iFace)
{
	CEnumFacesState& S = ms_EnumFaces;
	S.m_piFaces[S.m_nFaces] = uint16(_iFace);
	if (S.m_piStructures)
		S.m_piStructures[S.m_nFaces] = uint16(S.m_iStructure);
	S.m_nFaces++;
}

bool CXR_Model_BSP::EnumFaces_PassFlags(const CBSP_Face& _Face) const
{
	const CEnumFacesState& S = ms_EnumFaces;
	if ((S.m_Filter & ENUMFACES_FACEFLAGS) && !(_Face.m_Flags & S.m_FaceFlags))
		return false;
	if ((S.m_Filter & ENUMFACES_MEDIUM) && !(m_lMediums[_Face.m_iMedium].m_MediumFlags & S.m_MediumMask))
		return false;
	return true;
}

bool CXR_Model_BSP::EnumFaces_BoxTouchesVertices(const CBSP_Face& _Face) const
{
	const CBox3Dfp32& Box = ms_EnumFaces.m_Box;
	const int iFirst = _Face.m_iiVertices;
	const int nV = _Face.m_nVertices;
	if (!nV)
		return false;
	CVec3Dfp32 Min = m_lVertices[m_liVertices[iFirst]];
	CVec3Dfp32 Max = Min;
	for (int v = 1; v < nV; v++)
	{
		const CVec3Dfp32& p = m_lVertices[m_liVertices[iFirst + v]];
		for (int k = 0; k < 3; k++)
		{
			Min.k[k] = (p.k[k] < Min.k[k]) ? p.k[k] : Min.k[k];
			Max.k[k] = (p.k[k] > Max.k[k]) ? p.k[k] : Max.k[k];
		}
	}
	for (int k = 0; k < 3; k++)
		if (Max.k[k] < Box.m_Min.k[k] || Min.k[k] > Box.m_Max.k[k])
			return false;
	return true;
}

namespace
{
// The walk of the three enumerations from _iNode: at a split node _Sides(plane) answers
// bit 2 to enter the back child and bit 1 to enter the front child (back first); a
// leaf goes to _Leaf. A structure leaf passed becomes the current structure id. The
// front child continues the loop, so only back children recurse.
template <class TSides, class TLeaf>
void WalkTree(CXR_Model_BSP& _Model, int _iNode, int _DepthLeft, TSides& _Sides, TLeaf& _Leaf)
{
	while (_iNode && _DepthLeft-- > 0)
	{
		const CBSP_Node& Node = _Model.m_lNodes[_iNode];
		if (IsStructureLeaf(Node))
			CXR_Model_BSP::ms_EnumFaces.m_iStructure = Node.m_iPortalLeaf;
		if (Node.IsLeaf())
		{
			_Leaf(Node);
			return;
		}
		const int Sides = _Sides(_Model.m_lPlanes[Node.m_iPlane]);
		if (Sides & 2)
			WalkTree(_Model, Node.m_iNodeBack, _DepthLeft, _Sides, _Leaf);
		if (!(Sides & 1))
			return;
		_iNode = Node.m_iNodeFront;
	}
}

// Runs an enumeration's walk; a failing walk leaves no tag behind (the caller's
// included) before its error goes on.
template <class TWalk>
int RunWalk(CXR_Model_BSP& _Model, TWalk _Walk)
{
	try
	{
		_Walk();
	}
	catch (CCException&)
	{
		_Model.EnumFaces_Untag();
		throw;
	}
	return CXR_Model_BSP::ms_EnumFaces.m_nFaces;
}
} // namespace

// ---------------------------------------------------------------------------------
// By box
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::EnumFaces_Box(int _iNode, uint16* _piFaces, int _MaxFaces, int _Filter, int _MediumMask,
	int _FaceFlags, const CBox3Dfp32& _Box, uint16* _piStructures)
{
	EnumFaces_Begin(_piFaces, _MaxFaces, _piStructures, _Filter, _MediumMask, _FaceFlags);
	ms_EnumFaces.m_Box = _Box;
	const int nFaces = RunWalk(*this, [&] { EnumFaces_Box_r(_iNode, m_lNodes.Len()); });
	EnumFaces_Untag();
	return nFaces;
}

void CXR_Model_BSP::EnumFaces_Box_r(int _iNode, int _DepthLeft)
{
	CEnumFacesState& S = ms_EnumFaces;
	auto Sides = [&](const CPlane3Dfp32& _Plane) {
		return (_Plane.GetBoxMinDistance(S.m_Box) < ENUMFACES_BOXEPSILON ? 2 : 0) |
			(_Plane.GetBoxMaxDistance(S.m_Box) > -ENUMFACES_BOXEPSILON ? 1 : 0);
	};
	auto Leaf = [&](const CBSP_Node& _Leaf) {
		EnumFaces_CheckTagArrays("EnumFaces_Box_r");
		for (int i = 0; i < _Leaf.m_nFaces; i++)
		{
			const int iFace = m_liFaces[int(_Leaf.m_iiFaces) + i];
			const CBSP_Face& Face = m_lFaces[iFace];
			if (!EnumFaces_Tag(iFace))
				continue;
			if (m_lPlanes[Face.m_iPlane].GetBoxMinDistance(S.m_Box) > ENUMFACES_BOXEPSILON)
				continue;
			if (!EnumFaces_PassFlags(Face))
				continue;
			if ((S.m_Filter & ENUMFACES_VERTEXBOX) && !EnumFaces_BoxTouchesVertices(Face))
				continue;
			if (S.m_nFaces >= S.m_MaxFaces)
			{
				MRTC_AssertReport("EnumFaces_Box_r");
				continue;
			}
			EnumFaces_Write(iFace);
		}
	};
	WalkTree(*this, _iNode, _DepthLeft, Sides, Leaf);
}

// ---------------------------------------------------------------------------------
// By sphere
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::EnumFaces_Sphere(int _iNode, uint16* _piFaces, int _MaxFaces, int _Filter, int _MediumMask,
	int _FaceFlags, const CVec3Dfp32& _Centre, fp32 _Radius, uint16* _piStructures)
{
	EnumFaces_Begin(_piFaces, _MaxFaces, _piStructures, _Filter, _MediumMask, _FaceFlags);
	ms_EnumFaces.m_Centre = _Centre;
	ms_EnumFaces.m_Radius = _Radius;
	return RunWalk(*this, [&] { EnumFaces_Sphere_r(_iNode, m_lNodes.Len()); });
}

void CXR_Model_BSP::EnumFaces_Sphere_r(int _iNode, int _DepthLeft)
{
	CEnumFacesState& S = ms_EnumFaces;
	auto Sides = [&](const CPlane3Dfp32& _Plane) {
		const fp32 d = _Plane.Distance(S.m_Centre);
		return (d < S.m_Radius ? 2 : 0) | (d > -S.m_Radius ? 1 : 0);
	};
	auto Leaf = [&](const CBSP_Node& _Leaf) {
		EnumFaces_CheckTagArrays("EnumFaces_Sphere_r");
		for (int i = 0; i < _Leaf.m_nFaces; i++)
		{
			const int iFace = m_liFaces[int(_Leaf.m_iiFaces) + i];
			const CBSP_Face& Face = m_lFaces[iFace];
			if (!EnumFaces_Tag(iFace))
				continue;
			if (!EnumFaces_PassFlags(Face))
				continue;
			if (!(M_Fabs(m_lPlanes[Face.m_iPlane].Distance(S.m_Centre)) < S.m_Radius))
				continue;
			if (S.m_nFaces >= S.m_MaxFaces)
			{
				S.m_bFull = true;
				return;
			}
			EnumFaces_Write(iFace);
		}
	};
	WalkTree(*this, _iNode, _DepthLeft, Sides, Leaf);
}

// ---------------------------------------------------------------------------------
// Every face
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::EnumFaces_All(int _iNode, uint16* _piFaces, int _MaxFaces)
{
	EnumFaces_Begin(_piFaces, _MaxFaces, nullptr, 0, 0, 0);
	return RunWalk(*this, [&] { EnumFaces_All_r(_iNode, m_lNodes.Len()); });
}

void CXR_Model_BSP::EnumFaces_All_r(int _iNode, int _DepthLeft)
{
	CEnumFacesState& S = ms_EnumFaces;
	auto Sides = [](const CPlane3Dfp32&) { return 3; };
	auto Leaf = [&](const CBSP_Node& _Leaf) {
		// The same check and the same name as the sphere walk.
		EnumFaces_CheckTagArrays("EnumFaces_Sphere_r");
		for (int i = 0; i < _Leaf.m_nFaces; i++)
		{
			const int iFace = m_liFaces[int(_Leaf.m_iiFaces) + i];
			(void)m_lFaces[iFace]; // range check before the tag is set
			if (EnumFaces_IsTagged(iFace))
				continue;
			if (S.m_nFaces >= S.m_MaxFaces)
			{
				S.m_bFull = true;
				return;
			}
			EnumFaces_Tag(iFace);
			EnumFaces_Write(iFace);
		}
	};
	WalkTree(*this, _iNode, _DepthLeft, Sides, Leaf);
}

void CXR_Model_BSP::EnumFaces_Begin(uint16* _piFaces, int _MaxFaces, uint16* _piStructures, int _Filter, int _MediumMask,
	int _FaceFlags)
{
	CEnumFacesState& S = ms_EnumFaces;
	S.m_piFaces = _piFaces;
	S.m_MaxFaces = (_piFaces && _MaxFaces > 0) ? _MaxFaces : 0;
	S.m_piStructures = _piStructures;
	S.m_nFaces = 0;
	S.m_Filter = _Filter;
	S.m_MediumMask = _MediumMask;
	S.m_FaceFlags = _FaceFlags;
	S.m_bFull = false;
	S.m_iStructure = 0;
}
