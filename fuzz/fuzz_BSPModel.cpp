// Loads the BSP models of a world file (the input bytes as the data file) into
// CXR_Model_BSP, the second one as a sub-model of the first, and walks what was
// loaded: point location through the tree, face enumerations around those points, the
// tree check, face counts and face lists, every vertex buffer built, and the
// spline-brush link context's box enumeration; then a view set up from a point of the
// input, a frame rendered from it into a recording render context, and line traces.
// Loading a bad world must end in a CCException; whatever loads must hold up under
// the walks, the view and the frame.
#include "FuzzTextureContext.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "WBSPModel.h"
#include "XRCollisionInfo.h"

#include <cstring>
#include <vector>

namespace
{
fp32 FloatAt(const uint8* _pData, size_t _Size, size_t _Pos)
{
	uint32 Bits = 0;
	for (size_t i = 0; i < 4; i++)
		Bits |= uint32(_Pos + i < _Size ? _pData[_Pos + i] : 0) << (8 * i);
	fp32 f;
	memcpy(&f, &Bits, 4);
	return f;
}

// Queries over a loaded model at points taken from the input.
void Walk(CXR_Model_BSP& _Model, const uint8* _pData, size_t _Size)
{
	CBSP_Tree& Tree = _Model.m_Tree;
	for (int i = 0; i < 8; i++)
	{
		const CVec3Dfp32 p(FloatAt(_pData, _Size, 12 * i), FloatAt(_pData, _Size, 12 * i + 4),
			FloatAt(_pData, _Size, 12 * i + 8));
		Tree.GetLeaf(p);
		Tree.GetPortalLeaf(p);
		Tree.GetStructurePortalLeaf(p);
		Tree.GetFirstSplitNode_Sphere(p, 16.0f);
		// Face enumerations around the point, with every filter; the sphere and the
		// all-faces walks leave their tags for the caller to clear.
		uint16 liEnum[64];
		const CBox3Dfp32 Box(p - CVec3Dfp32(16.0f, 16.0f, 16.0f), p + CVec3Dfp32(16.0f, 16.0f, 16.0f));
		_Model.EnumFaces_Box(1, liEnum, 64, i & 7, -1, -1, Box);
		_Model.EnumFaces_Sphere(1, liEnum, 64, i & 7, -1, -1, p, 16.0f);
		_Model.EnumFaces_Untag();
		_Model.EnumFaces_All(1, liEnum, 64);
		_Model.EnumFaces_Untag();
	}
	Tree.CheckTree_r(1, 0, 0);
	Tree.CountFaces_r(1);
	std::vector<uint16> liFaces(size_t(_Model.m_liFaces.Len()) + 1);
	_Model.GetFaceList_r(1, liFaces.data(), 0, _Model.m_liFaces.Len());
	for (int iPL = 0; iPL < _Model.m_lPortalLeaves.Len(); iPL++)
		if (_Model.m_lPortalLeaves[iPL].m_iNode)
			_Model.GetFaceList_r(_Model.m_lPortalLeaves[iPL].m_iNode, liFaces.data(), 0, _Model.m_liFaces.Len());
	for (int i = 0; i < _Model.GetNumLocal(); i++)
		_Model.CreateVertexBuffer(i);
	if (_Model.m_spSBLink)
	{
		uint16 liIDs[256];
		CBox3Dfp32 Box;
		_Model.GetBound_Box(Box);
		_Model.m_spSBLink->EnumBox(Box, liIDs, 256, nullptr, 0);
	}
}
// A view and a frame from the eye at input bytes 96..107, looking along +x, and line
// traces between the first points of the input and the eye.
void ViewFrameAndTrace(CXR_Model_BSP& _Model, const uint8* _pData, size_t _Size)
{
	struct CTarget
	{
		NTestSupport::CRecordingRC m_RC;
		CRC_Viewport m_VP;
		TPtr<CXR_VBManager> m_spVBM;
		CTarget()
		{
			m_RC.Create(nullptr, nullptr);
			m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
			m_VP.SetBackPlane(4000.0f);
			m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 1 << 20, 1024);
		}
	};
	static CTarget* s_pTarget = new CTarget;
	if (!s_pTarget->m_spVBM)
		return;
	NTestSupport::CTestEngine Engine;
	Engine.m_pVBM = s_pTarget->m_spVBM;
	Engine.Engine_SetRenderTarget(&s_pTarget->m_RC);
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	Engine.m_pSC = dynamic_cast<CXR_SurfaceContext*>(pObjMgr->GetRegisteredObject("SYSTEM.SURFACECONTEXT").Get());
	Engine.m_pTC = dynamic_cast<CTextureContext*>(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get());

	const CVec3Dfp32 Eye(FloatAt(_pData, _Size, 96), FloatAt(_pData, _Size, 100), FloatAt(_pData, _Size, 104));
	CMat4Dfp32 Unit, Camera;
	Unit.Unit();
	// World to view with the view's axes along the world's: the eye moved to the origin.
	Camera.Unit();
	Camera.k[3][0] = -Eye.x;
	Camera.k[3][1] = -Eye.y;
	Camera.k[3][2] = -Eye.z;
	CXR_AnimStateRec State;
	try
	{
		s_pTarget->m_spVBM->Begin(&s_pTarget->m_RC);
		if (_Model.m_lPortalLeaves.Len())
			_Model.View_Init(_Model.m_iView, &Engine, &s_pTarget->m_RC, nullptr, Unit, Camera);
		_Model.OnRender(&Engine, &s_pTarget->m_RC, s_pTarget->m_spVBM, nullptr, nullptr, &State, Unit, Camera, 0);
	}
	catch (CCException&)
	{
	}
	// The frame's statics point at this call's engine: none may outlive it.
	CXR_Model_BSP::ms_pEngine = nullptr;
	CXR_Model_BSP::ms_pRender = nullptr;
	CXR_Model_BSP::ms_pVBM = nullptr;
	CXR_Model_BSP::ms_pVBMatrix = nullptr;
	CXR_Model_BSP::ms_pWMat = CXR_Model_BSP::ms_pVMat = nullptr;
	CXR_Model_BSP::ms_pSceneFog = nullptr;
	CXR_Model_BSP::ms_pAnimState = nullptr;
	CXR_Model_BSP::ms_spWLS = nullptr;

	try
	{
		_Model.Phys_Init(Unit, nullptr, nullptr);
		for (int i = 0; i < 4; i++)
		{
			const CVec3Dfp32 p(FloatAt(_pData, _Size, 12 * i), FloatAt(_pData, _Size, 12 * i + 4), FloatAt(_pData, _Size, 12 * i + 8));
			CCollisionInfo Info;
			_Model.Phys_IntersectLine(p, Eye, XW_MEDIUM_SOLID, &Info);
			_Model.Phys_IntersectLine(Eye, p, XW_MEDIUM_SOLID | XW_MEDIUM_PLAYERSOLID, nullptr);
		}
	}
	catch (CCException&)
	{
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	Fuzz_EnsureModelContexts();
	TList_Vector<uint8> lFile;
	if (_Size)
		lFile.Insertx(0, _pData, int(_Size));
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
	CDataFile DFile;
	TPtr<CXR_Model_BSP> spWorld;
	try
	{
		DFile.OpenFileAtStart(spFile);
		if (!DFile.GetNext("BSPMODELS") || !DFile.GetSubDir())
			return 0;
		for (int iModel = 0; iModel < 2 && DFile.GetNext("BSPMODEL"); iModel++)
		{
			if (!DFile.HasSubDir())
				break;
			DFile.PushPosition();
			DFile.GetSubDir();
			TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
			try
			{
				spModel->Create(0, &DFile, 0, spWorld.Get());
				Walk(*spModel, _pData, _Size);
				ViewFrameAndTrace(*spModel, _pData, _Size);
			}
			catch (CCException&)
			{
			}
			DFile.PopPosition();
			if (!iModel)
				spWorld = spModel;
		}
	}
	catch (CCException&)
	{
	}
	return 0;
}
