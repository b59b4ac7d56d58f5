// The physics-primitive and line models.
#include "WModel_Primitives.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "WObjCore.h"
#include "XRAnimState.h"
#include "XRUtil.h"

// Only the bound is fixed here. The object to draw is not known until Render gets its anim state.
void CXR_Model_PhysicsPrim::OnCreate(const char* /*_pParam*/)
{
	m_BoundRadius = 64.0f;
}

// Both bounding boxes are already in world space and take the view matrix alone. The primitives
// are relative to the object, so they go through _WMat first.
void CXR_Model_PhysicsPrim::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_PhysicsPrim::Render", "XR_ENGINE");
	if (!_pAnimState || !_pAnimState->m_pContext || !m_pVBM)
		return;
	// The context is a reference-counted object; only a world object is drawn.
	const CWObject_CoreData* pObj =
		dynamic_cast<const CWObject_CoreData*>(static_cast<const CReferenceCount*>(_pAnimState->m_pContext));
	if (!pObj)
		return;
	// A shape whose buffer could not be made is skipped, so the rest are still added.
	auto Add = [this](CXR_VertexBuffer* _pVB) {
		if (_pVB)
			m_pVBM->AddVB(_pVB);
	};
	Add(CXR_Util::CreateBoxVB(m_pVBM, _VMat, pObj->m_PhysAbsBoundBox, CPixel32(uint32(PHYSICSPRIM_COLOR_PHYSBOX))));
	Add(CXR_Util::CreateBoxVB(m_pVBM, _VMat, pObj->GetAbsVisBoundBox(), CPixel32(uint32(PHYSICSPRIM_COLOR_VISBOX))));

	// Only the low 16 bits of the id count: 0x101 sets both flags, 0x100 applies offsets but
	// leaves boxes unturned.
	const uint32 FlagWord = uint16(_pAnimState->m_Anim0);
	const CPixel32 Color = CPixel32(uint32(PHYSICSPRIM_COLOR_PRIM));
	// Capped at MAXPRIM so the loop never indexes beyond that many primitives.
	const int nPrim = std::min<int>(pObj->m_PhysState.m_nPrim, CWO_PhysicsState::MAXPRIM);
	for (int i = 0; i < nPrim; i++)
	{
		const CWO_PhysicsPrim& Prim = pObj->m_PhysState.m_Prim[i];
		const CVec3Dfp32 o = (FlagWord & PHYSICSPRIM_OFFSETS) ? Prim.GetOffset() : CVec3Dfp32(0, 0, 0);
		const CVec3Dfp32 Dim = Prim.GetDim();
		CMat4Dfp32 M, MV;
		switch (Prim.m_PrimType)
		{
		case OBJECT_PRIMTYPE_SPHERE:
		case OBJECT_PRIMTYPE_POINT:
			M = _WMat;
			// The offset is added to the translation row, so it runs along world axes and does not
			// turn with the object.
			M.SetRow(3, M.GetRow(3) + o);
			M.Multiply(_VMat, MV);
			// A sphere takes its radius from Dim.x alone. A point has no size to show and gets a
			// star of fixed size 8.
			Add((Prim.m_PrimType == OBJECT_PRIMTYPE_SPHERE) ? CXR_Util::CreateSphereVB(m_pVBM, MV, Dim.x, Color)
															: CXR_Util::CreateStarVB(m_pVBM, MV, 8.0f, Color));
			break;
		case OBJECT_PRIMTYPE_BOX:
		{
			M = _WMat;
			// Without the flag the upper 3x3 becomes identity while row 3 stays, so the box keeps
			// its position but stays aligned to the world axes.
			if (!(FlagWord & PHYSICSPRIM_ROTATEBOXES))
				for (int r = 0; r < 3; r++)
					for (int c = 0; c < 3; c++)
						M.k[r][c] = (r == c) ? 1.0f : 0.0f;
			M.Multiply(_VMat, MV);
			CBox3Dfp32 Box;
			// Dim is a half extent: 16 along x gives a box 32 wide, centred on the offset. When
			// the box turns, this offset turns too, unlike a sphere's.
			Box.m_Min = o - Dim;
			Box.m_Max = o + Dim;
			Add(CXR_Util::CreateBoxVB(m_pVBM, MV, Box, Color));
			break;
		}
		default:
			break;
		}
	}
}

fp32 CXR_Model_Line::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	return _pAnimState ? 2.0f * _pAnimState->m_AnimTime0 : 64.0f;
}

void CXR_Model_Line::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	// Same extent as GetBound_Sphere, so change the two together.
	const fp32 e = _pAnimState ? 2.0f * _pAnimState->m_AnimTime0 : 64.0f;
	_Box.m_Min = CVec3Dfp32(-e, -e, -e);
	_Box.m_Max = CVec3Dfp32(e, e, e);
}

namespace
{
// The line's pushes, popped however the drawing ends.
class CLineRenderScope
{
	CRenderContext* m_pRC;
	// Set once PushMatrix has run, so that the destructor pops only what was pushed.
	bool m_bMatrix;

public:
	explicit CLineRenderScope(CRenderContext* _pRC) : m_pRC(_pRC), m_bMatrix(false) { m_pRC->Attrib_Push(); }
	void PushMatrix(const CMat4Dfp32& _Mat)
	{
		m_pRC->Matrix_PushMultiply(_Mat);
		m_bMatrix = true;
	}
	~CLineRenderScope()
	{
		if (m_bMatrix)
			m_pRC->Matrix_Pop();
		m_pRC->Attrib_Pop();
	}
	// A copy would pop the same stacks a second time.
	CLineRenderScope(const CLineRenderScope&) = delete;
	CLineRenderScope& operator=(const CLineRenderScope&) = delete;
};
} // namespace

void CXR_Model_Line::OnRender(CXR_Engine* /*_pEngine*/, CRenderContext* _pRC, CXR_VBManager* /*_pVBM*/,
	CXR_ViewClipInterface* /*_pViewClip*/, TPtr<CXR_WorldLightState> /*_spWLS*/, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int /*_Flags*/)
{
	if (!_pRC || !_pAnimState)
		return;
	// Must come before the first attribute change, since its constructor saves the attributes that
	// the destructor brings back.
	CLineRenderScope Scope(_pRC);
	_pRC->Attrib_Enable(6);
	_pRC->Attrib_TextureID(0, 0);
	_pRC->Attrib_RasterMode(1);
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	Scope.PushMatrix(M);
	// The end points are in model space; the matrix pushed above places and turns the line.
	_pRC->Render_Wire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(_pAnimState->m_AnimTime0, 0, 0),
		CPixel32(uint32(_pAnimState->m_Data[0])));
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_PhysicsPrim, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Line, CReferenceCount);
