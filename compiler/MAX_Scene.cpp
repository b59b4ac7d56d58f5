/*
 * Builds materials, texture maps and animated meshes from a tree of named parameter nodes, the
 * parsed form of a scene text. Each reader walks a node's children in order, picks them by key
 * name and hands nested nodes to the next reader; keys it does not know are ignored. Order
 * matters: an element count sizes the array that the following list writes into, and a mesh must
 * come before its animation. Once an object's children are read, corner normals are computed for
 * every frame. Bad input is reported by exceptions.
 */
#include "MAX_Scene.h"

#include "MRTC_Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CMAX_Map, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CMAX_Material, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CMAX_Material_Standard, CMAX_Material);
MRTC_IMPLEMENT_UNREGISTERED(CMAX_Material_Multi, CMAX_Material);
MRTC_IMPLEMENT_UNREGISTERED(CMAX_Mesh, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CMAX_Scene, CReferenceCount);

namespace
{
// A scene text is small next to what its counts may claim: a count, and a count times
// the frames it is kept for, above this is refused before anything is allocated.
constexpr int64 ASE_MAXELEMENTS = 1 << 22;

// Ticks of the exporter (1/4800 second) to seconds, in single precision.
constexpr fp32 ASE_TICKSECONDS = 0.00020833334f;

// Returns a reference into the node, so the text lives only as long as the node does.
const CStr& Param(const CParamNode* _pNode, int _i)
{
	return _pNode->m_lParams[_i];
}

// Plain decimal integers ("0", "-17", "36480": the exporter's indices and counts) of
// at most 9 digits and no leading zero are read here; they cannot overflow, and the
// library conversion gives them the same value. Any other text (octal or hex forms,
// signs alone, trailing text, long numbers) goes to the library conversion.
int ParamInt(const CParamNode* _pNode, int _i)
{
	const CStr& s = Param(_pNode, _i);
	if (const char* p = s.StrData())
	{
		const bool bNegative = (*p == '-');
		if (bNegative)
			p++;
		// A zero has to stand alone. Text such as "017" matches neither this test nor the next and
		// reaches the library conversion, which decides on its base.
		if (p[0] == '0' && p[1] == 0)
			return 0;
		if (p[0] >= '1' && p[0] <= '9')
		{
			int Value = 0, nDigits = 0;
			for (; *p >= '0' && *p <= '9' && nDigits < 9; p++, nDigits++)
				Value = Value * 10 + (*p - '0');
			// Reached with text left over when there are more than nine digits: "1234567890" stops
			// at its last digit and falls through to the library conversion.
			if (*p == 0)
				return bNegative ? -Value : Value;
		}
	}
	return s.Val_int();
}

// Plain decimals ("-12.5000", the exporter's whole number form) with a mantissa of
// at most 15 digits and at most 22 decimals: the digits and the power of ten are both
// exact doubles, so one division gives the correctly rounded value that the library
// conversion gives. False for any other text.
bool ParsePlainDecimal(const char* _p, fp64& _Value)
{
	bool bNegative = false;
	if (*_p == '-' || *_p == '+')
		bNegative = (*_p++ == '-');
	static const fp64 s_lPow10[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
		1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
	uint64 Mantissa = 0;
	int nDigits = 0, nDecimals = 0;
	// "-12.5000" collects the mantissa 125000 with 4 decimals, and 125000 / 10^4 gives 12.5 before
	// the sign is put back. Leading zeros count as digits too.
	for (; *_p >= '0' && *_p <= '9'; _p++, nDigits++)
		Mantissa = Mantissa * 10 + uint64(*_p - '0');
	if (*_p == '.')
		for (_p++; *_p >= '0' && *_p <= '9'; _p++, nDigits++, nDecimals++)
			Mantissa = Mantissa * 10 + uint64(*_p - '0');
	// Very long text may have wrapped the mantissa by now, but its digit count exceeds 15 and the
	// value is not used. The digit test also turns down an empty text, a lone sign and a lone
	// point.
	if (*_p || nDigits == 0 || nDigits > 15 || nDecimals > 22)
		return false;
	const fp64 Value = fp64(Mantissa) / s_lPow10[nDecimals];
	_Value = bNegative ? -Value : Value;
	return true;
}

fp32 ParamFloat(const CParamNode* _pNode, int _i)
{
	const CStr& s = Param(_pNode, _i);
	fp64 Value;
	// Both paths produce a double first and round it to single precision afterwards.
	if (const char* pText = s.StrData(); pText && ParsePlainDecimal(pText, Value))
		return fp32(Value);
	return fp32(s.Val_fp8());
}

// Key names are compared once per child in every reader loop: the 8-bit text is
// compared directly (the string comparison measures both lengths first).
template <size_t N>
bool IsNamed(const CParamNode* _pNode, const char (&_Name)[N])
{
	const CStr& Name = _pNode->m_Name;
	const char* pText = Name.StrData(); // null when empty or 16-bit
	if (!pText)
		return Name == _Name;
	return strcmp(pText, _Name) == 0;
}

// A count of elements kept for _nFrames frames each, checked against the budget.
void CheckCount(const CObj* _pSource, const char* _pFunction, int64 _Count, int64 _nFrames)
{
	// The product is formed in 64 bits. 100000 vertices in 50 frames make 5000000 entries, above
	// the limit of 4194304, and are refused even though either number alone would pass.
	if (_Count < 0 || _nFrames < 1 || _Count * _nFrames > ASE_MAXELEMENTS)
		throw CCException(_pSource, _pFunction, MRTC_LOCATION,
			CStr("Invalid count. (%d x %d frames)", int32(_Count), int32(_nFrames)).Str(), 0);
}

// Sets the frame count of one entry; new frames are zero.
template <class TElem>
void SetNumFrames(TList_Vector<TElem>& _lFrames, int _n)
{
	// Also shortens a list, in which case the loop does nothing. New slots are cleared by hand
	// because they may hold values from an earlier, longer list.
	const int nOld = _lFrames.Len();
	_lFrames.SetLen(_n);
	for (int f = nOld; f < _n; f++)
		_lFrames[f] = TElem();
}

// Gives the list _n entries of exactly one frame each. An entry that already had data keeps its
// first frame, and the others start at zero. The one-frame buffers are carved from the mesh's
// arena, which avoids a separate allocation for each vertex.
template <class TElem>
void SetNumEntries(CListBlockArena& _Arena, TList_Vector<TList_Vector<TElem>>& _lList, int _n)
{
	const int nOld = _lList.Len();
	_lList.SetLen(_n);
	for (int i = 0; i < _n; i++)
	{
		// Slots beyond the old length may hold what an earlier, longer list left.
		// One exact slot (an appended element would get a buffer of 16).
		const TElem First = (i < nOld && _lList[i].Len()) ? _lList[i][0] : TElem();
		TElem* pFrames = CarveList(_Arena, _lList[i], 1);
		if (!pFrames)
			ThrowMemError_static("SetNumEntries");
		pFrames[0] = First;
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// Maps and materials
// ---------------------------------------------------------------------------------
CMAX_Map::CMAX_Map()
	: m_UOffset(0.0f), m_VOffset(0.0f), m_UTiling(1.0f), m_VTiling(1.0f), m_Angle(0.0f), m_iSurface(-1)
{
}

// The angle is in radians, as std::cos and std::sin take it.
CVec2Dfp32& CMAX_Map::TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In) const
{
	return TransformUV(_Out, _In, std::cos(m_Angle), std::sin(m_Angle));
}

// Takes the cosine and sine ready made, so a caller with many coordinates can compute them once.
// The coordinate is turned about the point (0.5 + offset), scaled by the tiling, moved back by
// 0.5, and v is flipped. With default settings (0.25, 0.75) becomes (0.25, 0.25); a u tiling of 2
// would make u = -0.25 * 2 + 0.5 = 0.
CVec2Dfp32& CMAX_Map::TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In, fp32 c, fp32 s) const
{
	// Both inputs are used up before _Out is written, so _Out and _In may be the same object.
	const fp32 du = _In.k[0] - 0.5f - m_UOffset;
	const fp32 dv = _In.k[1] - 0.5f - m_VOffset;
	_Out.k[0] = (du * c - dv * s) * m_UTiling + 0.5f;
	_Out.k[1] = 1.0f - ((dv * c + du * s) * m_VTiling + 0.5f);
	return _Out;
}

CMAX_Material_Standard::CMAX_Material_Standard() : m_bTwoSided(0) {}

CVec2Dfp32& CMAX_Material_Standard::TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In)
{
	if (!m_spDiffuse)
		ThrowError("TransformUV", CStr("Material %s has no diffuse map.", m_Name.Str()).Str());
	return m_spDiffuse->TransformUV(_Out, _In);
}

// Settings that the node does not mention keep the constructor's values: no offset, tiling 1,
// angle 0. A map of another class than BITMAP, or one without a bitmap name, raises an error.
spCMAX_Map ASE_AddMap(const CParamNode* _pNode)
{
	spCMAX_Map spMap = new CMAX_Map;
	if (!spMap)
		ThrowMemError_static("ASE_AddMap");
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MAP_NAME"))
			spMap->m_Name = Param(pChild, 0);
		else if (IsNamed(pChild, "MAP_CLASS"))
		{
			if (Param(pChild, 0).CompareNoCase("BITMAP") != 0)
				ThrowError_static("ASE_AddMap", (CStr("Unsupported map-class: ") + Param(pChild, 0)).Str());
		}
		else if (IsNamed(pChild, "BITMAP"))
			spMap->m_BitmapName = Param(pChild, 0);
		else if (IsNamed(pChild, "UVW_U_OFFSET"))
			spMap->m_UOffset = ParamFloat(pChild, 0);
		else if (IsNamed(pChild, "UVW_V_OFFSET"))
			spMap->m_VOffset = ParamFloat(pChild, 0);
		else if (IsNamed(pChild, "UVW_U_TILING"))
			spMap->m_UTiling = ParamFloat(pChild, 0);
		else if (IsNamed(pChild, "UVW_V_TILING"))
			spMap->m_VTiling = ParamFloat(pChild, 0);
		else if (IsNamed(pChild, "UVW_ANGLE"))
			spMap->m_Angle = ParamFloat(pChild, 0);
	}
	if (spMap->m_BitmapName.Len() == 0)
		ThrowError_static("ASE_AddMap", "No bitmap-name found.");
	return spMap;
}

// The two-sided key counts by its presence alone; its parameters are not read.
spCMAX_Material ASE_AddMaterial_Standard(const CParamNode* _pNode)
{
	TPtr<CMAX_Material_Standard> spMat = new CMAX_Material_Standard;
	if (!spMat)
		ThrowMemError_static("ASE_AddMaterial_Standard");
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MATERIAL_NAME"))
			spMat->m_Name = Param(pChild, 0);
		else if (IsNamed(pChild, "MAP_DIFFUSE"))
			spMat->m_spDiffuse = ASE_AddMap(pChild);
		else if (IsNamed(pChild, "MATERIAL_TWOSIDED"))
			spMat->m_bTwoSided = 1;
	}
	return spCMAX_Material(spMat.Get());
}

// Submaterials are appended in the order of the text, each read by the standard material reader.
spCMAX_Material ASE_AddMaterial_Multi(const CParamNode* _pNode)
{
	TPtr<CMAX_Material_Multi> spMat = new CMAX_Material_Multi;
	if (!spMat)
		ThrowMemError_static("ASE_AddMaterial_Multi");
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MATERIAL_NAME"))
			spMat->m_Name = Param(pChild, 0);
		else if (IsNamed(pChild, "SUBMATERIAL"))
			spMat->m_lspSubMaterials.Add(ASE_AddMaterial_Standard(pChild));
	}
	return spCMAX_Material(spMat.Get());
}

CVec3Dfp32 ASE_ParseVector(const CParamNode* _pNode, int _i0, int _i1, int _i2)
{
	const int n = _pNode->m_lParams.Len();
	// All three indices are checked before any text is converted, so a short line gives this
	// message and no partial vector.
	if (_i0 < 0 || _i1 < 0 || _i2 < 0 || _i0 >= n || _i1 >= n || _i2 >= n)
		ThrowError_static("ASE_ParseVector", "Index out of range.");
	return CVec3Dfp32(ParamFloat(_pNode, _i0), ParamFloat(_pNode, _i1), ParamFloat(_pNode, _i2));
}

CVec2Dfp32 ASE_ParseVector(const CParamNode* _pNode, int _i0, int _i1)
{
	const int n = _pNode->m_lParams.Len();
	if (_i0 < 0 || _i1 < 0 || _i0 >= n || _i1 >= n)
		ThrowError_static("ASE_ParseVector", "Index out of range.");
	return CVec2Dfp32(ParamFloat(_pNode, _i0), ParamFloat(_pNode, _i1));
}

// ---------------------------------------------------------------------------------
// CMAX_Face
// ---------------------------------------------------------------------------------
CMAX_Face::CMAX_Face() : m_SmoothGroups(0), m_iMaterial(0), m_Normal(1.0f, 0.0f, 0.0f)
{
	for (int k = 0; k < 3; k++)
		m_iV[k] = m_iTV[k] = 0;
}

// Runs the default constructor first, because the assignment destroys the normal lists it finds
// and needs them in a valid state.
CMAX_Face::CMAX_Face(const CMAX_Face& _Face) : CMAX_Face()
{
	*this = _Face;
}

CMAX_Face& CMAX_Face::operator=(const CMAX_Face& _Face)
{
	// Needed for more than speed: the loop below destroys this face's normals before it copies, so
	// assigning a face to itself would lose them.
	if (this == &_Face)
		return *this;
	for (int k = 0; k < 3; k++)
	{
		m_iV[k] = _Face.m_iV[k];
		m_iTV[k] = _Face.m_iTV[k];
		// An empty source leaves this list without a record (as a new face has).
		m_lNormals[k].Destroy();
		if (_Face.m_lNormals[k].Len())
			m_lNormals[k].Add(_Face.m_lNormals[k]);
	}
	m_SmoothGroups = _Face.m_SmoothGroups;
	m_iMaterial = _Face.m_iMaterial;
	m_Normal = _Face.m_Normal;
	return *this;
}

// ---------------------------------------------------------------------------------
// CMAX_Mesh
// ---------------------------------------------------------------------------------
CMAX_Mesh::CMAX_Mesh() : m_iMaterial(0) {}

// The count is checked against the budget before the list grows. Existing vertices are cut back to
// their first frame.
void CMAX_Mesh::SetNumVertices(int _nVertices)
{
	CheckCount(this, "ASE_AddMesh", _nVertices, 1);
	SetNumEntries(m_ListBlocks, m_lVertices, _nVertices);
}

void CMAX_Mesh::SetNumTVertices(int _nTVertices)
{
	CheckCount(this, "ASE_AddMesh", _nTVertices, 1);
	SetNumEntries(m_ListBlocks, m_lTVertices, _nTVertices);
}

// Reads the mesh's base shape, frame 0. The children are handled as they come, so the counts of
// vertices, faces and texture vertices must stand before the lists that index them.
void CMAX_Mesh::ASE_AddMesh(const CParamNode* _pNode)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MESH_NUMVERTEX"))
			SetNumVertices(ParamInt(pChild, 0));
		else if (IsNamed(pChild, "MESH_NUMFACES"))
		{
			const int nFaces = ParamInt(pChild, 0);
			CheckCount(this, "ASE_AddMesh", nFaces, 1);
			const int nOld = m_lFaces.Len();
			m_lFaces.SetLen(nFaces);
			// Slots that return after a shorter count may still hold an old face, so each new one
			// is reset explicitly.
			for (int f = nOld; f < nFaces; f++)
				m_lFaces[f] = CMAX_Face();
		}
		else if (IsNamed(pChild, "MESH_VERTEX_LIST"))
			ASE_AddVertexList(pChild, 0);
		else if (IsNamed(pChild, "MESH_FACE_LIST"))
			ASE_AddFaceList(pChild);
		else if (IsNamed(pChild, "MESH_NUMTVERTEX"))
			SetNumTVertices(ParamInt(pChild, 0));
		else if (IsNamed(pChild, "MESH_TVERTLIST"))
			ASE_AddTVertexList(pChild, 0);
		else if (IsNamed(pChild, "MESH_NUMTFACES"))
		{
			// Texture indices are kept in the same face records as the vertex indices, so the two
			// counts have to agree. The face count must therefore have been read by now.
			if (ParamInt(pChild, 0) != m_lFaces.Len())
				ThrowError("ASE_AddMesh", "Invalid number of TFaces.");
		}
		else if (IsNamed(pChild, "MESH_TFACELIST"))
			ASE_AddTFaceList(pChild);
		else if (IsNamed(pChild, "MESH_NORMALS"))
			ASE_AddMeshNormals(pChild);
	}
}

void CMAX_Mesh::ASE_AddVertexList(const CParamNode* _pNode, int _iFrame)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (!IsNamed(pChild, "MESH_VERTEX"))
			continue;
		if (pChild->m_lParams.Len() < 4)
			ThrowError("ASE_AddVertexList", "Invalid entry.");
		// The line's first parameter chooses the vertex, so lines may come in any order. The frame
		// slot must exist already: one is made by SetNumVertices, more by ASE_AddVertexAnimFrame.
		m_lVertices[ParamInt(pChild, 0)][_iFrame] = ASE_ParseVector(pChild, 1, 2, 3);
	}
}

void CMAX_Mesh::ASE_AddTVertexList(const CParamNode* _pNode, int _iFrame)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (!IsNamed(pChild, "MESH_TVERT"))
			continue;
		// An index and three coordinates are required, although only the first two coordinates are
		// stored.
		if (pChild->m_lParams.Len() < 4)
			ThrowError("ASE_AddTVertexList", "Invalid entry.");
		m_lTVertices[ParamInt(pChild, 0)][_iFrame] = ASE_ParseVector(pChild, 1, 2);
	}
}

void CMAX_Mesh::ASE_AddFaceList(const CParamNode* _pNode)
{
	// -1 means that no face has been read yet. Smoothing and material lines refer to the latest
	// face, so either one ahead of the first face is an error.
	int iFace = -1;
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MESH_FACE"))
		{
			// The face number is followed by six pairs of label and value, 13 parameters in all.
			// The first three pairs are the corners, with their values at positions 2, 4 and 6.
			if (pChild->m_lParams.Len() != 13)
				ThrowError("ASE_AddFaceList", "Invalid entry.");
			// Faces are filled in line order; the number the line gives is not used.
			CMAX_Face& Face = m_lFaces[iFace + 1];
			iFace++;
			Face.m_iV[0] = ParamInt(pChild, 2);
			Face.m_iV[1] = ParamInt(pChild, 4);
			Face.m_iV[2] = ParamInt(pChild, 6);
		}
		else if (IsNamed(pChild, "MESH_SMOOTHING"))
		{
			if (iFace < 0)
				ThrowError("ASE_AddFaceList", "Invalid entry.");
			CMAX_Face& Face = m_lFaces[iFace];
			Face.m_SmoothGroups = 0;
			// Each number sets one bit: 1 and 3 give the mask 10. The unsigned remainder keeps the
			// shift within 0 .. 31, so 32 shares bit 0. A line without numbers leaves the mask 0,
			// which means a flat face.
			for (int p = 0; p < pChild->m_lParams.Len(); p++)
				Face.m_SmoothGroups |= 1u << (uint32(ParamInt(pChild, p)) % 32u);
		}
		else if (IsNamed(pChild, "MESH_MTLID"))
		{
			if (iFace < 0)
				ThrowError("ASE_AddFaceList", "Invalid entry.");
			m_lFaces[iFace].m_iMaterial = ParamInt(pChild, 0);
		}
	}
}

void CMAX_Mesh::ASE_AddTFaceList(const CParamNode* _pNode)
{
	int iFace = 0;
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (!IsNamed(pChild, "MESH_TFACE"))
			continue;
		if (pChild->m_lParams.Len() != 4)
			ThrowError("ASE_AddTFaceList", "Invalid entry.");
		// Matched to the faces by line order, like the face list; the number in parameter 0 is not
		// read.
		CMAX_Face& Face = m_lFaces[iFace++];
		for (int k = 0; k < 3; k++)
			Face.m_iTV[k] = ParamInt(pChild, 1 + k);
	}
}

void CMAX_Mesh::ASE_AddMeshNormals(const CParamNode* _pNode)
{
	int iFace = 0;
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MESH_FACENORMAL"))
			m_lFaces[iFace++].m_Normal = ASE_ParseVector(pChild, 1, 2, 3);
		else if (IsNamed(pChild, "MESH_VERTEXNORMAL"))
		{
			// Vertex normals are checked for their place and length but not stored, because
			// CalcNormals computes the corner normals from the positions.
			if (iFace == 0)
				ThrowError("ASE_AddMeshNormals", "Invalid field-ordering.");
			if (pChild->m_lParams.Len() != 4)
				ThrowError("ASE_AddMeshNormals", "Invalid entry.");
		}
	}
}

// Reads one frame of the animation into slot _iFrame. The count child must come before its list,
// since it adds the slot that the list writes to. Frame 0 overwrites the base shape read by
// ASE_AddMesh.
void CMAX_Mesh::ASE_AddVertexAnimFrame(const CParamNode* _pNode, int _iFrame)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MESH_NUMVERTEX"))
		{
			// All frames share one set of faces, so a frame with another number of vertices cannot
			// be stored.
			if (ParamInt(pChild, 0) != m_lVertices.Len())
				ThrowError("ASE_AddVertexAnimFrame", "Does not support topology-animation.");
			// Repeated for every frame, as the frame total is not known beforehand; the budget
			// stops an overlong animation at the first frame that exceeds it.
			CheckCount(this, "ASE_AddVertexAnimFrame", m_lVertices.Len(), int64(_iFrame) + 1);
			for (int v = 0; v < m_lVertices.Len(); v++)
				SetNumFrames(m_lVertices[v], _iFrame + 1);
		}
		else if (IsNamed(pChild, "MESH_VERTEX_LIST"))
			ASE_AddVertexList(pChild, _iFrame);
		else if (IsNamed(pChild, "MESH_NUMTVERTEX"))
		{
			if (ParamInt(pChild, 0) != m_lTVertices.Len())
				ThrowError("ASE_AddVertexAnimFrame", "Does not support topology-animation.");
			CheckCount(this, "ASE_AddVertexAnimFrame", m_lTVertices.Len(), int64(_iFrame) + 1);
			for (int v = 0; v < m_lTVertices.Len(); v++)
				SetNumFrames(m_lTVertices[v], _iFrame + 1);
		}
		else if (IsNamed(pChild, "MESH_TVERTLIST"))
			ASE_AddTVertexList(pChild, _iFrame);
		else if (IsNamed(pChild, "TIMEVALUE"))
		{
			SetNumFrames(m_lFrameTimes, _iFrame + 1);
			// For example, 4800 ticks are one second and 160 ticks about 0.0333 seconds.
			m_lFrameTimes[_iFrame] = fp32(ParamInt(pChild, 0)) * ASE_TICKSECONDS;
		}
	}
}

void CMAX_Mesh::ASE_AddMeshAnimation(const CParamNode* _pNode)
{
	// Frames are numbered by their order here; their time values do not sort them.
	int iFrame = 0;
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "MESH"))
			ASE_AddVertexAnimFrame(pChild, iFrame++);
	}

	// Texture coordinates that are equal in all frames are cut back to one frame: 1000 vertices
	// over 100 frames shrink from 100000 entries to 1000. One differing value anywhere keeps all
	// frames for all vertices. A mesh without texture vertices gets a zero coordinate per vertex
	// instead.
	if (m_lTVertices.Len())
	{
		bool bAnimated = false;
		for (int v = 0; v < m_lTVertices.Len() && !bAnimated; v++)
		{
			const TList_Vector<CVec2Dfp32>& lFrames = m_lTVertices[v];
			for (int f = 1; f < lFrames.Len() && !bAnimated; f++)
				bAnimated = lFrames[f].k[0] != lFrames[0].k[0] || lFrames[f].k[1] != lFrames[0].k[1];
		}
		if (!bAnimated)
			for (int v = 0; v < m_lTVertices.Len(); v++)
				m_lTVertices[v].SetLen(1);
	}
	else
		SetNumEntries(m_ListBlocks, m_lTVertices, m_lVertices.Len());
}

// Fills each corner's normal list, one entry per frame. Corners of flat faces take the face
// normal; smoothed corners take a weighted mean over the faces at the vertex that share a
// smoothing group. It needs the final faces and positions, so it is called after any animation has
// been read.
void CMAX_Mesh::CalcNormals()
{
	if (!m_lVertices.Len())
		return;
	// The first vertex speaks for all: the functions that set frame counts treat every vertex
	// alike.
	const int nFrames = m_lVertices[0].Len();
	const int nFaces = m_lFaces.Len();
	const int nVertices = m_lVertices.Len();
	CheckCount(this, "CalcNormals", int64(nFaces) * 3, nFrames);
	for (int f = 0; f < nFaces; f++)
		for (int k = 0; k < 3; k++)
		{
			// A list without a record (as every new face has) is carved.
			TList_Vector<CVec3Dfp32>& lNormals = m_lFaces[f].m_lNormals[k];
			if (lNormals.GetBasePtr() || lNormals.GetGrow() != 16)
				lNormals.SetLen(nFrames);
			else if (nFrames && !CarveList(m_ListBlocks, lNormals, nFrames))
				ThrowMemError("CalcNormals");
		}

	// Faces around each vertex (each face once per vertex), of the faces in a
	// smoothing group: only those can share a group with a smoothed corner.
	std::vector<int> liFirst(size_t(nVertices) + 1, 0);
	for (int f = 0; f < nFaces; f++)
	{
		const CMAX_Face& Face = m_lFaces[f];
		if (!Face.m_SmoothGroups)
			continue;
		for (int k = 0; k < 3; k++)
		{
			const int iV = Face.m_iV[k];
			if (iV < 0 || iV >= nVertices)
				continue; // raises its range error below, when the positions are read
			// A face with corners 5, 5, 7 is listed once at vertex 5; listed twice, its normal
			// would weigh double there.
			if ((k > 0 && iV == Face.m_iV[0]) || (k > 1 && iV == Face.m_iV[1]))
				continue;
			liFirst[size_t(iV) + 1]++;
		}
	}
	// Turns the counts into start offsets: the faces of vertex v lie at liFirst[v] up to, but not
	// including, liFirst[v + 1].
	for (int v = 0; v < nVertices; v++)
		liFirst[size_t(v) + 1] += liFirst[size_t(v)];
	std::vector<int> liFaces(liFirst.back());
	{
		std::vector<int> liNext(liFirst.begin(), liFirst.end() - 1);
		for (int f = 0; f < nFaces; f++)
		{
			const CMAX_Face& Face = m_lFaces[f];
			if (!Face.m_SmoothGroups)
				continue;
			for (int k = 0; k < 3; k++)
			{
				const int iV = Face.m_iV[k];
				// Must skip exactly what the counting pass skipped, or the faces would spill into
				// the next vertex's range.
				if (iV < 0 || iV >= nVertices || (k > 0 && iV == Face.m_iV[0]) || (k > 1 && iV == Face.m_iV[1]))
					continue;
				liFaces[size_t(liNext[size_t(iV)]++)] = f;
			}
		}
	}

	// The raw cross products serve the flat corners; the unit ones serve the smoothing, where a
	// face's size should not count.
	std::vector<CVec3Dfp32> lFaceNormals(static_cast<size_t>(nFaces));
	std::vector<CVec3Dfp32> lUnitNormals(lFaceNormals.size());
	CVec3Dfp32 lCollected[MAX_NORMALS_PER_CORNER];
	// A smoothed corner's normal depends only on its vertex and its face's groups: the
	// last one computed at each vertex is kept for the vertex's other corners of the
	// same groups (0: none kept, as smoothed corners have at least one group).
	std::vector<uint32> lKeptGroups(static_cast<size_t>(nVertices));
	std::vector<CVec3Dfp32> lKeptNormals(lKeptGroups.size());
	for (int iFrame = 0; iFrame < nFrames; iFrame++)
	{
		// The positions differ in the next frame, so normals kept from the last one must not be
		// reused.
		std::fill(lKeptGroups.begin(), lKeptGroups.end(), 0u);
		// All face normals of the frame are ready before any corner is smoothed, since a corner
		// also reads the normals of later faces.
		for (int f = 0; f < nFaces; f++)
		{
			CMAX_Face& Face = m_lFaces[f];
			const CVec3Dfp32 P0 = m_lVertices[Face.m_iV[0]][iFrame];
			const CVec3Dfp32 P1 = m_lVertices[Face.m_iV[1]][iFrame];
			const CVec3Dfp32 P2 = m_lVertices[Face.m_iV[2]][iFrame];
			CVec3Dfp32 N;
			(P1 - P0).CrossProduct(P2 - P0, N);
			lFaceNormals[size_t(f)] = N;
			const fp32 Len = N.Length();
			// A face without area gets a zero vector, which adds nothing to the sums below and
			// avoids a division by zero.
			lUnitNormals[size_t(f)] = (Len > 0.0f) ? N * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
			// Overwritten in each frame, so the face ends up with the last frame's cross product,
			// not scaled to unit length.
			Face.m_Normal = N;
		}

		for (int f = 0; f < nFaces; f++)
		{
			CMAX_Face& Face = m_lFaces[f];
			for (int k = 0; k < 3; k++)
			{
				if (!Face.m_SmoothGroups)
				{
					Face.m_lNormals[k][iFrame] = lFaceNormals[size_t(f)];
					continue;
				}
				// At most MAX_NORMALS_PER_CORNER faces are taken, in face order.
				const int iV = Face.m_iV[k];
				// The vertex index is in range here, because the positions of all faces were read
				// through it in the loop above.
				if (lKeptGroups[size_t(iV)] == Face.m_SmoothGroups)
				{
					Face.m_lNormals[k][iFrame] = lKeptNormals[size_t(iV)];
					continue;
				}
				int nCollected = 0;
				for (int a = liFirst[size_t(iV)]; a < liFirst[size_t(iV) + 1] && nCollected < MAX_NORMALS_PER_CORNER; a++)
				{
					const int iOther = liFaces[size_t(a)];
					// One common group is enough; the masks need not be equal. The face itself is
					// in the list and passes as well.
					if (m_lFaces[iOther].m_SmoothGroups & Face.m_SmoothGroups)
						lCollected[nCollected++] = lUnitNormals[size_t(iOther)];
				}
				CVec3Dfp32 Sum(0.0f, 0.0f, 0.0f);
				for (int p = 0; p < nCollected; p++)
				{
					// A normal's weight is the sum of its positive dot products with all collected
					// ones, itself included, so directions that agree count more. With (0,0,1)
					// twice and (1,0,0) once the weights are 2, 2 and 1; the sum (1,0,4) scales to
					// about (0.24, 0, 0.97).
					fp32 w = 0.0f;
					for (int q = 0; q < nCollected; q++)
					{
						const fp32 d = lCollected[p].Dot(lCollected[q]);
						if (d > 0.0f)
							w += d;
					}
					Sum += lCollected[p] * w;
				}
				const fp32 Len = Sum.Length();
				// Opposite normals can cancel out, and the corner then gets a zero normal.
				Face.m_lNormals[k][iFrame] = (Len > 0.0f) ? Sum * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
				lKeptGroups[size_t(iV)] = Face.m_SmoothGroups;
				lKeptNormals[size_t(iV)] = Face.m_lNormals[k][iFrame];
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// CMAX_Scene
// ---------------------------------------------------------------------------------
void CMAX_Scene::ASE_AddMaterialList(const CParamNode* _pNode)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
		if (IsNamed(_pNode->m_lChildren[i], "MATERIAL"))
			ASE_AddMaterial(_pNode->m_lChildren[i]);
}

void CMAX_Scene::ASE_AddMaterial(const CParamNode* _pNode)
{
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		// The class decides which reader is used, and that reader then goes through the whole
		// material node again. A class other than these two adds no material.
		if (!IsNamed(pChild, "MATERIAL_CLASS"))
			continue;
		const CStr& Class = Param(pChild, 0);
		if (Class.CompareNoCase("STANDARD") == 0)
			m_lspMaterials.Add(ASE_AddMaterial_Standard(_pNode));
		else if (Class.CompareNoCase("Multi/Sub-Object") == 0)
			m_lspMaterials.Add(ASE_AddMaterial_Multi(_pNode));
	}
}

CMAX_Mesh* CMAX_Scene::ASE_AddMesh(const CParamNode* _pNode)
{
	spCMAX_Mesh spMesh = new CMAX_Mesh;
	if (!spMesh)
		ThrowMemError("ASE_AddMesh");
	// The scene's list holds the mesh before it is read and keeps it alive for the plain pointer
	// that is returned.
	m_lspMeshes.Add(spMesh);
	spMesh->ASE_AddMesh(_pNode);
	return spMesh;
}

// Reads one scene object. An object without a mesh child leaves the scene unchanged, and its names
// are dropped.
void CMAX_Scene::ASE_AddGeomObject(const CParamNode* _pNode)
{
	CMAX_Mesh* pMesh = nullptr;
	// The names are collected first and given to the mesh at the end, so they may stand before or
	// after it in the text.
	CStr Name;
	CStr ParentName;
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pNode->m_lChildren[i];
		if (IsNamed(pChild, "NODE_NAME"))
			Name = Param(pChild, 0).UpperCase();
		else if (IsNamed(pChild, "NODE_PARENT"))
			ParentName = Param(pChild, 0);
		else if (IsNamed(pChild, "MESH"))
			pMesh = ASE_AddMesh(pChild);
		else if (IsNamed(pChild, "MESH_ANIMATION"))
		{
			if (!pMesh)
				ThrowError("ASE_AddGeomObject", "Internal error.");
			pMesh->ASE_AddMeshAnimation(pChild);
		}
		else if (IsNamed(pChild, "MATERIAL_REF"))
		{
			// Takes effect only after the mesh child, as there is nothing to hold the number
			// before.
			if (pMesh)
				pMesh->m_iMaterial = ParamInt(pChild, 0);
		}
	}
	if (pMesh)
	{
		// Waits until all children are read, because an animation replaces the positions and sets
		// the number of frames the normals are made for.
		pMesh->CalcNormals();
		pMesh->m_Name = Name;
		pMesh->m_ParentName = ParentName;
	}
}
