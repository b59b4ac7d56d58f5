// CXR_Model_TriangleMesh: creation, parameters, loading and saving with levels of
// detail, precaching, the vertex-buffer container and the small interfaces.
#include "WTriMesh.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MTextureContext.h"
#include "Solids/XWSolid.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRLight.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"

#include <vector>

// Loads, saves and prepares a triangle mesh whose object is itself level 0 and holds the coarser
// levels as further objects of the same class. Reading fills level 0 first and then appends one
// level for each later model in the file, sharing the animation set and, where needed, the
// surfaces. Precaching gives each cluster a vertex-buffer ID, and the container methods then
// describe a cluster's arrays on request and drop them again afterwards. The cluster index is the
// key that ties these calls together, and the keep bits in a cluster's flags decide which arrays
// survive a release.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_TriangleMesh, CReferenceCount);

namespace
{
// Looks the context up by name on each call; null when nothing is registered or the object is of
// another type. The local smart pointer lets go on return, so the raw pointer is good only while
// something else holds the object.
CTextureContext* FindTextureContext()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	return dynamic_cast<CTextureContext*>(spObj.Get());
}

// The surface options and capabilities an engine asks surfaces for (0 without one).
void GetSurfaceOptions(CXR_Engine* _pEngine, int& _Options, int& _Caps)
{
	_Options = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	_Caps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
}
} // namespace

CXR_Model_TriangleMesh::CXR_Model_TriangleMesh()
	: m_RenderPass(0), m_OcclusionMask(0), m_ParaLightThreshold(0.5f), m_pSurfaceContext(nullptr),
	  m_ModeFlags(CTM_MODE_OWNSURFACE), m_pPhysAnimState(nullptr)
{
	m_RenderFlags = 0;
	m_BoundRadius = 0.0f;
	m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	// -1 marks an unused slot; Create stores only IDs of 1 and above.
	m_liSecondarySurfaces[0] = -1;
	m_liSecondarySurfaces[1] = -1;
	m_PhysPos.Unit();
	m_PhysPosInv.Unit();
}

CXR_Model_TriangleMesh::~CXR_Model_TriangleMesh()
{
	// IDs go back one cluster at a time, each in its own try block, so one failing ID does not
	// stop the rest from being freed. Zeroing m_VBID marks the cluster as having none.
	if (m_pVBContext && m_iVBClass != -1)
	{
		for (int c = 0; c < m_lspClusters.Len(); c++)
		{
			CTM_Cluster* pC = m_lspClusters[c];
			if (pC->m_VBID)
			{
				// A destructor must not throw: an ID the context no longer holds is
				// left to it.
				try
				{
					m_pVBContext->FreeID(pC->m_VBID);
				}
				catch (CCException&)
				{
				}
				pC->m_VBID = 0;
			}
		}
		m_lspClusters.Clear();
	}
	try
	{
		ReleaseRenderScratch();
	}
	catch (CCException&)
	{
	}
	m_lspDisplaySolids.SetLen(0);
	m_spDefaultSkelInstance = nullptr;
	m_spAnim = nullptr;
	m_lspLOD.Clear();
}

// ---------------------------------------------------------------------------------
// Creation and parameters
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::SetSurfaceContext(CXR_SurfaceContext* _pSC)
{
	// The pointer is plain and not owned here, and the levels present now get the same one. Levels
	// read later copy it in Read, so the context may be set before or after loading.
	m_pSurfaceContext = _pSC;
	for (int l = 0; l < m_lspLOD.Len(); l++)
		m_lspLOD[l]->m_pSurfaceContext = _pSC;
}

// Binds the surface context and reads secondary surfaces from the comma-separated parameters;
// tokens without the "surf=" prefix are skipped. For example "x,surf=a;b" skips "x" and puts the
// IDs of a and b in slots 0 and 1. Without a parameter or a context the slots stay as they were.
void CXR_Model_TriangleMesh::Create(const char* _pParam)
{
	MSCOPE(CXR_Model_TriangleMesh::Create, MODEL_TRIMESH);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT");
	SetSurfaceContext(dynamic_cast<CXR_SurfaceContext*>(spObj.Get()));
	if (!_pParam || !m_pSurfaceContext)
		return;

	int nSlots = 0;
	CStr Param(_pParam);
	while (Param.Len())
	{
		CStr Token = Param.GetStrSep(",");
		if (Token.Len() < 5 || Token.Left(5).CompareNoCase("surf=") != 0)
			continue;
		CStr Names = Token.DelLeft(5);
		while (Names.Len())
		{
			CStr Name = Names.GetStrSep(";");
			// There are two slots over the whole parameter string, not per token. The break leaves
			// only this name list, so a later "surf=" token is still parsed and logs again.
			if (nSlots >= 2)
			{
				LogToSystemLog("CXR_Model_TriangleMesh::Create, Too many secondary surfaces");
				break;
			}
			const int ID = m_pSurfaceContext->GetSurfaceID(Name.Str());
			// A missing surface takes no slot: with "surf=missing;b", b lands in slot 0.
			if (ID < 1)
			{
				LogToSystemLog(CStr("CXR_Model_TriangleMesh::Create, Missing surface %s", Name.Str()));
				continue;
			}
			m_liSecondarySurfaces[nSlots] = ID;
			for (int l = 0; l < m_lspLOD.Len(); l++)
				m_lspLOD[l]->m_liSecondarySurfaces[nSlots] = ID;
			nSlots++;
		}
	}
}

int CXR_Model_TriangleMesh::GetModelValue(CXR_AnimStateRec*)
{
	return m_RenderPass;
}

namespace
{
// Counts the clusters of the given mesh only; lower levels have to be counted one by one, as
// GetParamfv does.
int CountTriangles(CTriangleMeshCore& _Mesh)
{
	int n = 0;
	for (int c = 0; c < _Mesh.m_lspClusters.Len(); c++)
		n += _Mesh.m_lspClusters[c]->GetNumTriangles();
	return n;
}

int CountVertices(CTriangleMeshCore& _Mesh)
{
	int n = 0;
	for (int c = 0; c < _Mesh.m_lspClusters.Len(); c++)
		n += _Mesh.m_lspClusters[c]->GetNumVertices();
	return n;
}
} // namespace

// Answers integer queries by number. Parameter 3 counts this object as a level, so a mesh with two
// lower levels gives 3; the triangle and vertex counts of 4 and 5 are those of level 0 alone.
int CXR_Model_TriangleMesh::GetParam(int _Param)
{
	switch (_Param)
	{
	case 3:
		return m_lspLOD.Len() + 1;
	case 4:
		return CountTriangles(*this);
	case 5:
		return CountVertices(*this);
	case 10:
	case 11:
		return 1;
	case 256:
		return m_OcclusionMask;
	case 257:
		return m_RenderFlags;
	default:
		// 1, 2 and 6 are pointers: GetSkeleton, GetAnimSet and GetModelKeys answer them.
		return 0;
	}
}

// Parameters 9 and 257 are passed down to the lower levels, while the occlusion mask of 256 is set
// on this object only. Unlike the keys in ReadMaterialKeys, which add bits, 256 and 257 replace
// the whole value.
void CXR_Model_TriangleMesh::SetParam(int _Param, int _Value)
{
	switch (_Param)
	{
	case 9:
		for (int l = 0; l < m_lspLOD.Len(); l++)
			m_lspLOD[l]->SetParam(9, _Value);
		for (int s = 0; s < m_lspSurfaces.Len(); s++)
			m_lspSurfaces[s]->SetTextureFlags(0, _Value);
		break;
	case 256:
		m_OcclusionMask = _Value;
		break;
	case 257:
		m_RenderFlags = _Value;
		for (int l = 0; l < m_lspLOD.Len(); l++)
			m_lspLOD[l]->SetParam(257, _Value);
		break;
	default:
		// 1 and 2 are pointers: SetSkeleton and SetAnimSet set them.
		break;
	}
}

// Writes the triangle (4) or vertex (5) count of each level, level 0 first, and returns how many
// values were written. The caller's array needs room for GetParam(3) values: 3 floats for two
// lower levels. Other parameters return 0 and leave the array untouched.
int CXR_Model_TriangleMesh::GetParamfv(int _Param, fp32* _pValues)
{
	if (_Param != 4 && _Param != 5)
		return 0;
	_pValues[0] = fp32((_Param == 4) ? CountTriangles(*this) : CountVertices(*this));
	for (int l = 0; l < m_lspLOD.Len(); l++)
		_pValues[l + 1] = fp32((_Param == 4) ? CountTriangles(*m_lspLOD[l]) : CountVertices(*m_lspLOD[l]));
	return m_lspLOD.Len() + 1;
}

// Parameter 7 reads two values, truncated to integers, and applies them as texture flags to the
// surfaces of this level and then of the lower ones. A surface list shared between levels is
// simply set again to the same values.
void CXR_Model_TriangleMesh::SetParamfv(int _Param, const fp32* _pValues)
{
	if (_Param != 7)
		return;
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
		m_lspSurfaces[s]->SetTextureFlags(int(_pValues[0]), int(_pValues[1]));
	for (int l = 0; l < m_lspLOD.Len(); l++)
		m_lspLOD[l]->SetParamfv(7, _pValues);
}

CXR_Skeleton* CXR_Model_TriangleMesh::GetSkeleton()
{
	return m_spSkeleton;
}

void CXR_Model_TriangleMesh::SetSkeleton(CXR_Skeleton* _pSkeleton)
{
	m_spSkeleton = _pSkeleton;
}

CXR_Anim_Base* CXR_Model_TriangleMesh::GetAnimSet()
{
	return m_spAnim;
}

// Changes this level only; lower levels keep the set they were given in Read.
void CXR_Model_TriangleMesh::SetAnimSet(CXR_Anim_Base* _pAnimSet)
{
	m_spAnim = _pAnimSet;
}

CKeyContainer* CXR_Model_TriangleMesh::GetModelKeys()
{
	return &m_Keys;
}

fp32 CXR_Model_TriangleMesh::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return m_BoundRadius;
}

// Without a skeleton instance of at least two bone transforms the box is the stored one. Otherwise
// it is moved by transform 1 combined with the inverse of transform 0, that is by bone 1's motion
// relative to bone 0. If both are equal the product is the unit matrix and the box stays put.
void CXR_Model_TriangleMesh::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	_Box = m_BoundBox;
	const CXR_SkeletonInstance* pInst = _pAnimState ? _pAnimState->m_pSkeletonInst : nullptr;
	if (!pInst || pInst->m_nBoneTransform < 2 || !pInst->m_pBoneTransform)
		return;
	CMat4Dfp32 Inv0, M;
	pInst->m_pBoneTransform[0].InverseOrthogonal(Inv0);
	pInst->m_pBoneTransform[1].Multiply(Inv0, M);
	m_BoundBox.Transform(M, _Box);
}

void CXR_Model_TriangleMesh::OnPrecache(CXR_Engine* _pEngine)
{
	MSCOPE(CXR_Model_TriangleMesh::OnPrecache, MODEL_TRIMESH);
	// Set before any buffer is requested, because Get reads this flag to choose primitive streams
	// over triangle lists.
	m_ModeFlags |= CTM_MODE_PRIMITIVES;
	// IDs must exist before the flag loop below, which skips clusters whose ID is 0.
	AllocVBIDs();
	CTextureContext* pTC = FindTextureContext();
	if (!pTC)
		ThrowError("Read", "No texture-context available.");
	int Options, Caps;
	GetSurfaceOptions(_pEngine, Options, Caps);
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
	{
		CXW_Surface* pSurf = m_lspSurfaces[s]->GetSurface(Options, Caps);
		if (!pSurf)
			continue;
		pSurf->InitTextures(pTC, false);
		// Invisible surfaces have their textures initialised but are not flagged for precaching.
		if (!(pSurf->m_Flags & XW_SURFFLAGS_INVISIBLE))
			pSurf->SetTextureFlags(1, 1);
	}
	if (m_pVBContext)
		for (int c = 0; c < m_lspClusters.Len(); c++)
		{
			const int VBID = m_lspClusters[c]->m_VBID;
			// Bit 0 is added to the flags the buffer already has, so the others are preserved.
			if (VBID)
				m_pVBContext->VB_SetFlags(VBID, m_pVBContext->VB_GetFlags(VBID) | 1);
		}
	for (int l = 0; l < m_lspLOD.Len(); l++)
		m_lspLOD[l]->OnPrecache(_pEngine);
}

void CXR_Model_TriangleMesh::OnResourceRefresh(int)
{
	MSCOPE(CXR_Model_TriangleMesh::OnResourceRefresh, MODEL_TRIMESH);
}

// A mesh offers collision only when it has solids. Read empties the solids of the lower levels, so
// those return null here.
CXR_PhysicsModel* CXR_Model_TriangleMesh::Phys_GetInterface()
{
	return m_lSolids.Len() ? this : nullptr;
}

CXR_WallmarkInterface* CXR_Model_TriangleMesh::Wallmark_GetInterface()
{
	return (m_RenderFlags & CTM_RFLAGS_WALLMARKS) ? static_cast<CXR_WallmarkInterface*>(this) : nullptr;
}

// Safe to repeat: a cluster that has an ID keeps it. The cluster's index is registered as its
// local index, the number that Get, GetID and Release take, so the cluster order must not change
// while IDs are in use.
void CXR_Model_TriangleMesh::AllocVBIDs()
{
	if (!m_pVBContext)
		return;
	for (int c = 0; c < m_lspClusters.Len(); c++)
		if (!m_lspClusters[c]->m_VBID)
			m_lspClusters[c]->m_VBID = m_pVBContext->AllocID(m_iVBClass, c);
}

void CXR_Model_TriangleMesh::Clear()
{
	CTriangleMeshCore::Clear();
	m_lspLOD.Clear();
	m_spAnim = nullptr;
	m_spDefaultSkelInstance = nullptr;
}

// Compares by position and by name without regard to case; the same names in another order count
// as different, and the contents of the surfaces are not compared.
bool CXR_Model_TriangleMesh::HasSameSurfaces(const CXR_Model_TriangleMesh& _Other) const
{
	if (m_lspSurfaces.Len() != _Other.m_lspSurfaces.Len())
		return false;
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
		if (m_lspSurfaces[s]->m_Name.CompareNoCase(_Other.m_lspSurfaces[s]->m_Name) != 0)
			return false;
	return true;
}

// ---------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::Read(CDataFile* _pDFile)
{
	// Finds the next model from the current position, so successive calls on one file read
	// successive levels.
	if (!_pDFile->GetNext("EXTENDEDMODEL"))
		ThrowError("Read", "Can't find EXTENDEDMODEL");
	if (!_pDFile->GetSubDir())
		ThrowError("Read", "Corrupt model. (1)");
	CTriangleMeshCore::Read(_pDFile);
	_pDFile->GetParent();

	// Looks ahead without moving: the position is restored both here and after the set is read.
	// The file overload depends on this, since it goes on to search for the next EXTENDEDMODEL
	// from where this method stops.
	_pDFile->PushPosition();
	const bool bAnim = _pDFile->GetNext("ANIMATIONSET");
	_pDFile->PopPosition();
	if (bAnim)
	{
		TPtr<CXR_Anim_Base> spAnim = new CXR_Anim_Base;
		if (!spAnim)
			throw CCExceptionMemory(this, "ReadXMD", MRTC_LOCATION);
		m_spAnim = spAnim;
		_pDFile->PushPosition();
		spAnim->ReadMultiFormat(_pDFile, 0);
		_pDFile->PopPosition();
	}

	for (int s = 0; s < m_lspSurfaces.Len(); s++)
		m_lspSurfaces[s]->InitTextures(false);

	ReadMaterialKeys();
}

// Applies the model's keys to its members. The threshold is replaced, but flags, pass and mask are
// combined with the bits already set: a RENDERPASS of 2 on a current value of 1 gives 3. An absent
// key leaves its member alone.
void CXR_Model_TriangleMesh::ReadMaterialKeys()
{
	int iKey = m_Keys.GetKeyIndex("PARALIGHTTRESH");
	if (iKey >= 0)
		m_ParaLightThreshold = fp32(m_Keys.GetKeyValue(iKey).Val_fp8());
	iKey = m_Keys.GetKeyIndex("RENDERFLAGS");
	if (iKey >= 0)
		m_RenderFlags |= m_Keys.GetKeyValue(iKey).Val_int();
	iKey = m_Keys.GetKeyIndex("RENDERPASS");
	if (iKey >= 0)
		m_RenderPass |= m_Keys.GetKeyValue(iKey).Val_int();
	iKey = m_Keys.GetKeyIndex("OCCLUSIONMASK");
	if (iKey >= 0)
		m_OcclusionMask |= m_Keys.GetKeyValue(iKey).Val_int();

	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spSystem.Get());
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	// A nonzero MINLOD in the system environment turns the flag on; zero or no value never turns
	// it off.
	if (pEnv && pEnv->GetValuei("MINLOD", 0, false))
		m_RenderFlags |= CTM_RFLAGS_MINLOD;
}

// Reads level 0 into this object and each further EXTENDEDMODEL into a new object appended to
// m_lspLOD. A level is added only once it has been read and set up completely.
void CXR_Model_TriangleMesh::Read(CStr _FileName)
{
	MSCOPE(CXR_Model_TriangleMesh::Read, MODEL_TRIMESH);
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
	spDFile->Open(_FileName.Str());
	Read(spDFile.Get());

	for (;;)
	{
		// The search is undone after each test because the level's own Read searches for the same
		// entry again.
		spDFile->PushPosition();
		const bool bFound = spDFile->GetNext("EXTENDEDMODEL");
		spDFile->PopPosition();
		if (!bFound)
			break;
		TPtr<CXR_Model_TriangleMesh> spLOD = new CXR_Model_TriangleMesh;
		if (!spLOD)
			throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
		try
		{
			spLOD->Read(spDFile.Get());
		}
		catch (CCException&)
		{
			// The number counts lower levels from 0, so "LOD 0" means the second model in the
			// file.
			ThrowError("Read", CStr("Failed reading LOD %d", m_lspLOD.Len()).Str());
		}
		// Lower levels never collide; they share level 0's animation set and, when
		// stored without surfaces, its surfaces (their clusters index level 0's list).
		spLOD->m_lSolids.SetLen(0);
		// A level that found no set stays without one; only a set it read itself is swapped for
		// the shared one.
		if (spLOD->m_spAnim)
			spLOD->m_spAnim = m_spAnim;
		if (!spLOD->m_lspSurfaces.Len())
			spLOD->m_lspSurfaces = m_lspSurfaces;
		spLOD->m_pSurfaceContext = m_pSurfaceContext;
		spLOD->m_liSecondarySurfaces[0] = m_liSecondarySurfaces[0];
		spLOD->m_liSecondarySurfaces[1] = m_liSecondarySurfaces[1];
		m_lspLOD.Add(spLOD);
	}
	spDFile->Close();
}

// ---------------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::Write(CDataFile* _pDFile)
{
	TM_WriteExtendedModel(this, m_spAnim, _pDFile);
}

void CXR_Model_TriangleMesh::Write(CStr _FileName)
{
	// Plain pointers for the duration of the call; m_lspLOD still owns the levels.
	std::vector<CTriangleMeshCore*> lpLOD;
	for (int l = 0; l < m_lspLOD.Len(); l++)
		lpLOD.push_back(m_lspLOD[l].Get());
	TM_WriteLODFile(this, lpLOD.data(), m_lspLOD.Len(), _FileName,
		[this](CDataFile* _pDFile) {
			// Read takes the first model as level 0 and the following ones as lower levels, so
			// this order must hold. A set at the end of the file can be found by the look-ahead in
			// Read from any level.
			Write(_pDFile);
			for (int l = 0; l < m_lspLOD.Len(); l++)
				m_lspLOD[l]->Write(_pDFile);
			// Level 0's animation set once more at the end of the file.
			if (m_spAnim)
				m_spAnim->Write(_pDFile, 3);
		},
		"Write");
}

// ---------------------------------------------------------------------------------
// Vertex-buffer container
// ---------------------------------------------------------------------------------
int CXR_Model_TriangleMesh::GetNumLocal()
{
	return m_lspClusters.Len();
}

CStr CXR_Model_TriangleMesh::GetName(int _iLocal)
{
	return CStr("%s:%d", m_FileName.Str(), _iLocal);
}

// 0 stands both for an index out of range and for a cluster that has no ID yet.
int CXR_Model_TriangleMesh::GetID(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspClusters.Len())
		return 0;
	return m_lspClusters[_iLocal]->m_VBID;
}

// Narrows a count to the record's 16 bits and throws instead of wrapping: 70000 would otherwise
// become 4464.
uint16 TM_RecordCount(CTM_Cluster* _pC, int _n, const char* _pWhat)
{
	if (_n < 0 || _n > 0xffff)
		ThrowError_static("CXR_Model_TriangleMesh",
			CStr("Cluster of surface %s has %d %s; a vertex-buffer record holds at most 65535.",
				_pC->GetSurfaceName().Str(), _n, _pWhat).Str());
	return uint16(_n);
}

// Describes frame 0 of one cluster. The record gets pointers from the cluster's getters, not
// copies of its own, so it must be used before Release empties those arrays. Returns false for a
// bad index or a cluster without frames, before the record is touched.
bool CXR_Model_TriangleMesh::Get(int _iLocal, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound)
{
	MSCOPE(CXR_Model_TriangleMesh::Get, MODEL_TRIMESH);
	if (_iLocal < 0 || _iLocal >= m_lspClusters.Len())
	{
		MRTC_AssertReport("!");
		return false;
	}
	CTM_Cluster* pC = m_lspClusters[_iLocal];
	if (!pC->GetNumFrames())
	{
		MRTC_AssertReport("!");
		return false;
	}
	// An all-ones or all-zero mask: with bit 1 of _Flags each array handed out below also gets its
	// keep bit, otherwise the OR operations change nothing.
	const uint32 Keep = (_Flags & 2) ? ~0u : 0u;
	_pVB->Clear();
	_pVB->m_nV = TM_RecordCount(pC, pC->GetNumVertices(), "vertices");
	_pVB->m_pV = pC->GetVertices(0);
	_pVB->m_pN = pC->GetNormals(0);
	pC->m_Flags |= Keep & (CTM_KEEP_VERTICES | CTM_KEEP_NORMALS);
	if (!(pC->m_Flags & CTM_CLUSTER_NOTVERTICES) && pC->GetNumTFrames())
	{
		_pVB->m_pTV[0] = reinterpret_cast<fp32*>(pC->GetTVertices(0));
		_pVB->m_nTVComp[0] = 2;
		pC->m_Flags |= Keep & CTM_KEEP_TVERTICES;
	}
	// Called before the length test, since an earlier Release may have emptied the index and
	// weight arrays.
	pC->CreateMatrixIW();
	pC->m_Flags |= Keep & CTM_KEEP_MATRIXIW;
	if (pC->m_liMatrixIndices.Len())
	{
		_pVB->m_pMI = pC->m_liMatrixIndices.GetBasePtr();
		_pVB->m_pMW = pC->m_lMatrixWeights.GetBasePtr();
		// Weights per vertex: 300 weights over 100 vertices give 3. An empty cluster gives 0
		// instead of dividing by zero.
		_pVB->m_nMWComp = uint16(_pVB->m_nV ? pC->m_lMatrixWeights.Len() / _pVB->m_nV : 0);
	}
	if (!(pC->m_Flags & CTM_CLUSTER_NOPRIMITIVES))
	{
		if (m_ModeFlags & CTM_MODE_PRIMITIVES)
		{
			// The unit of m_nPrim depends on the type: stream words here, whole triangles (not
			// indices) in the other branch.
			_pVB->m_nPrim = TM_RecordCount(pC, pC->GetNumPrimitives(), "primitive words");
			_pVB->m_piPrim = pC->GetPrimitives();
			_pVB->m_PrimType = CRC_PRIMTYPE_PRIMSTREAM;
			pC->m_Flags |= Keep & CTM_KEEP_PRIMITIVES;
		}
		else
		{
			_pVB->m_nPrim = TM_RecordCount(pC, pC->GetNumTriangles(), "triangles");
			_pVB->m_piPrim = reinterpret_cast<uint16*>(pC->GetTriangles());
			_pVB->m_PrimType = CRC_PRIMTYPE_TRIANGLELIST;
			pC->m_Flags |= Keep & CTM_KEEP_TRIANGLES;
		}
	}
	if (_pBound)
		*_pBound = m_BoundBox;
	return true;
}

// Drops the arrays of a deferred cluster, in all its frames, except those whose keep bit is set;
// other clusters are left alone. After a Get with bit 1 in primitive mode, for instance, vertices,
// normals and primitives stay, while triangles go unless their bit was set elsewhere. Pointers
// handed out by Get to the dropped arrays are invalid afterwards.
void CXR_Model_TriangleMesh::Release(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspClusters.Len())
		return;
	CTM_Cluster* pC = m_lspClusters[_iLocal];
	if (!(pC->m_Flags & TM_CLUSTER_DEFERRED))
		return;
	const uint32 F = pC->m_Flags;
	for (int f = 0; f < pC->m_lFrames.Len(); f++)
	{
		CTM_VertexFrame& Frame = pC->m_lFrames[f];
		if (!(F & CTM_KEEP_VERTICES))
			Frame.m_lVertices.Clear();
		if (!(F & CTM_KEEP_NORMALS))
			Frame.m_lNormals.Clear();
		if (!(F & CTM_KEEP_TANGENTU))
			Frame.m_lTangentU.Clear();
		if (!(F & CTM_KEEP_TANGENTV))
			Frame.m_lTangentV.Clear();
	}
	if (!(F & CTM_KEEP_TVERTICES))
		for (int f = 0; f < pC->m_lTFrames.Len(); f++)
			pC->m_lTFrames[f].m_lTVertices.Clear();
	if (!(F & CTM_KEEP_BONEDEFORM))
	{
		pC->m_lBDVertexInfo.Clear();
		pC->m_lBDInfluence.Clear();
	}
	if (!(F & CTM_KEEP_MATRIXMAP))
		pC->m_liBDMatrixMap.SetLen(0);
	if (!(F & CTM_KEEP_MATRIXIW))
	{
		pC->m_liMatrixIndices.SetLen(0);
		pC->m_lMatrixWeights.SetLen(0);
	}
	if (!(F & CTM_KEEP_TRIANGLES))
		pC->m_lTriangles.Clear();
	if (!(F & CTM_KEEP_PRIMITIVES))
		pC->m_liPrimitives.Clear();
	if (!(F & CTM_KEEP_EDGES))
		pC->m_lEdges.Clear();
	if (!(F & CTM_KEEP_EDGETRIS))
		pC->m_lEdgeTris.Clear();
	if (!(F & CTM_KEEP_TRIEDGES))
		pC->m_lTriEdges.Clear();
}

// ---------------------------------------------------------------------------------
// Wallmarks: a triangle mesh carries none.
// ---------------------------------------------------------------------------------
int CXR_Model_TriangleMesh::Wallmark_CreateContext(int)
{
	return 0;
}

void CXR_Model_TriangleMesh::Wallmark_DestroyContext(int)
{
}

void CXR_Model_TriangleMesh::Wallmark_CreateTemp(const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int)
{
}

void CXR_Model_TriangleMesh::Wallmark_Create_3(const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int)
{
}

// Null when the cluster's index lies outside this level's surface list, so callers have to test
// the result.
CXW_Surface* CXR_Model_TriangleMesh::GetClusterSurface(const CTM_Cluster* _pC) const
{
	const int iSurf = _pC->m_iSurface;
	return (iSurf >= 0 && iSurf < m_lspSurfaces.Len()) ? m_lspSurfaces[iSurf].Get() : nullptr;
}
