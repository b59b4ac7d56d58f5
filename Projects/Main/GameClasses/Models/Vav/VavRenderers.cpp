/*
 * Turns a system's particles into one triangle buffer a frame, as camera-facing quads, as a mesh
 * whose vertices follow the particles, or as a metaball surface. load runs first: it looks up the
 * surface and, for the last two, builds the owned mesh or scene, without which their render
 * returns false. Each render walks the particles from FirstWalked, fills the builder in world
 * space and hands it to Submit, which finalises and draws it. The particle state is read as the
 * system's update left it, so update has to run before render in the same frame.
 */
#include "VavRenderers.h"
#include "MetaScene.h"
#include "VavConvert.h"
#include "VavMesh.h"
#include "VavSystem.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

namespace vav
{

namespace
{
// Falls back to surface 0 when the node or the model is missing, so a renderer always has an ID to
// draw with.
int32 LoadSurface(const CRegistry* _pRendering, CXR_Model_Custom* _pModel)
{
	if (!_pRendering || !_pModel)
		return 0;
	const CStr Name = _pRendering->GetValue("Surface");
	return _pModel->GetSurfaceID(Name.Str());
}

// Takes red, green, blue, alpha in 0..1 and packs alpha into the top byte: (1, 0, 0, 1) becomes
// 0xFFFF0000. Values out of range are clamped, so no channel spills into its neighbour.
uint32 PackColour(const fp32 _lCol[4])
{
	uint32 l[4];
	for (int i = 0; i < 4; i++)
		l[i] = uint32(TruncClamp(fp64(_lCol[i]) * 255.0, 0, 255));
	return (l[3] << 24) | (l[0] << 16) | (l[1] << 8) | l[2];
}

// Finishes the builder with the view matrix and draws its buffer (and the back-facing
// one) with the surface; nothing when no vertex or no triangle was added.
bool Submit(CVavRenderer& _R, int32 _SurfaceID, const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM,
	CXR_Engine* _pEngine, const CMat4Dfp32& _VMat)
{
	CModelVBBuilder& B = _R.m_VBBuilder;
	if (B.m_nVertices < 1 || B.m_nTriangles < 1)
		return false;
	B.Finalize(_VMat);
	_R.m_SurfaceRender.Init(_R.m_pModel ? _R.m_pModel->m_pSurfaceContext : nullptr, _pEngine, _pAnimState, _SurfaceID);
	bool bDrawn = _R.m_SurfaceRender.Render(B.m_pVB, _pVBM, _pEngine);
	// The back buffer is drawn even if the front one failed. Render has to stand before the || for
	// that: with bDrawn first, a successful front draw would skip the back faces.
	if ((B.m_Flags & MODELVB_BACKFACES) && B.m_pVBBack)
		bDrawn = _R.m_SurfaceRender.Render(B.m_pVBBack, _pVBM, _pEngine) || bDrawn;
	return bDrawn;
}

// Starts one element past the ring's tail, as the system's own walks do. Both must skip the same
// element, or the mesh renderer would pair particles with the wrong vertices. Null for an empty
// ring.
CVavParticle* FirstWalked(CVavSystem& _Sys)
{
	CVavParticle* p = _Sys.firstParticle();
	return p ? _Sys.nextParticle(p) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// Camera-facing quads
// ---------------------------------------------------------------------------------

void CVavRenderer_ScreenSpaceSurface::load(const CRegistry* _pRendering)
{
	m_SurfaceID = LoadSurface(_pRendering, m_pModel);
}

bool CVavRenderer_ScreenSpaceSurface::render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM,
	CXR_Engine* _pEngine, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32)
{
	MSCOPE(CVavRenderer_ScreenSpaceSurface::render, VAV);
	if (!m_pSystem || !m_pModel)
		return false;
	// Every live particle needs four vertices and two triangles, so 10 particles reserve 40 and
	// 20. With none alive no buffer is requested.
	const int32 n = m_pSystem->getLiveCount();
	if (n < 1 || !m_VBBuilder.Create(m_pModel, _pVBM, 4 * n, 2 * n, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return false;
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	// The rows of the inverse view matrix are the camera's axes in world space; quads spanned by
	// the first two face the screen.
	const CVec3Dfp32 R = InvView.GetRow(0), U = InvView.GetRow(1);
	for (CVavParticle* p = FirstWalked(*m_pSystem); p; p = m_pSystem->nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVavParticleInfo Info;
		m_pSystem->fillParticleInfo(*p, Info);
		const fp32 s = Info.size * 0.5f;
		CVec3Dfp32 R2 = R, U2 = U;
		if (Info.rotation != 0.0f)
		{
			fp32 Sin, Cos;
			CXR_Util::SinCos(Info.rotation, Sin, Cos);
			// Turns both axes within the screen plane, so the quad stays square and still faces
			// the camera. With Sin 1 and Cos 0 the right axis becomes -U and the up axis R.
			R2 = R * Cos - U * Sin;
			U2 = U * Cos + R * Sin;
		}
		CVec3Dfp32 P(Info.x, Info.y, Info.z);
		// Only the centre goes through the world matrix; the size is applied afterwards in world
		// units, so a scaled model does not scale its quads.
		P *= _WMat;
		const CVec3Dfp32 dR = R2 * s, dU = U2 * s;
		const CPixel32 Col(Info.colour);
		// Taken before the four corners are added, as the triangle indices are relative to it: the
		// second quad starts at 4 and uses 4, 5, 6 and 4, 6, 7.
		const int32 iFirst = m_VBBuilder.m_nVertices;
		const CVec3Dfp32 P0 = P - dR - dU, P1 = P + dR - dU, P2 = P + dR + dU, P3 = P - dR + dU;
		m_VBBuilder.AddVertex(P0.x, P0.y, P0.z, 0.0f, 0.0f, Col);
		m_VBBuilder.AddVertex(P1.x, P1.y, P1.z, 1.0f, 0.0f, Col);
		m_VBBuilder.AddVertex(P2.x, P2.y, P2.z, 1.0f, 1.0f, Col);
		m_VBBuilder.AddVertex(P3.x, P3.y, P3.z, 0.0f, 1.0f, Col);
		m_VBBuilder.AddTriangle(0, 1, 2, iFirst);
		m_VBBuilder.AddTriangle(0, 2, 3, iFirst);
	}
	return Submit(*this, m_SurfaceID, _pAnimState, _pVBM, _pEngine, _VMat);
}

// ---------------------------------------------------------------------------------
// Particle-driven mesh
// ---------------------------------------------------------------------------------

CVavRenderer_MeshSurface::~CVavRenderer_MeshSurface()
{
	delete m_pMesh;
}

uint32 CVavRenderer_MeshSurface::getMeshVertexCount() const
{
	return m_pMesh ? m_pMesh->getVertexCount() : 0;
}

void CVavRenderer_MeshSurface::load(const CRegistry* _pRendering)
{
	MSCOPE(CVavRenderer_MeshSurface::load, VAV);
	m_SurfaceID = LoadSurface(_pRendering, m_pModel);
	delete m_pMesh;
	// Cleared at once, so the early return below leaves no dangling pointer for render or the
	// destructor.
	m_pMesh = nullptr;
	if (!_pRendering)
		return;
	m_pMesh = CreateMesh(_pRendering->GetValuei("MeshType", 2));
	if (!m_pMesh)
		return;
	m_pMesh->setParams(_pRendering->GetValue("MeshParams"));
	m_pMesh->generate();
	m_pMesh->finish();
	CVavVertex* pV = m_pMesh->getVertices();
	const uint32 nV = m_pMesh->getVertexCount();
	// Tiling is baked into the coordinates once here. A repeated load generates a new mesh first,
	// so the factors do not multiply up.
	for (uint32 i = 0; pV && i < nV; i++)
	{
		pV[i].u *= m_pMesh->m_UTile;
		pV[i].v *= m_pMesh->m_VTile;
	}
}

bool CVavRenderer_MeshSurface::render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep)
{
	MSCOPE(CVavRenderer_MeshSurface::render, VAV);
	if (!m_pMesh || !m_pSystem || !m_pModel)
		return false;
	const uint32 nV = m_pMesh->getVertexCount(), nT = m_pMesh->getTriangleCount();
	if (nV < 1 || !m_VBBuilder.Create(m_pModel, _pVBM, int(nV), int(nT), MODELVB_COLORS | MODELVB_TEXCOORDS |
			MODELVB_NORMALS | MODELVB_BACKFACES))
		return false;
	CVavVertex* pV = m_pMesh->getVertices();
	uint32 k = 0;
	// Dead particles are not skipped, unlike in the other renderers: the k-th walked particle
	// belongs to vertex k, and leaving one out would shift all the later ones.
	for (CVavParticle* p = FirstWalked(*m_pSystem); p && k < nV; p = m_pSystem->nextParticle(p), k++)
	{
		CVavParticleInfo Info;
		m_pSystem->fillParticleInfo(*p, Info);
		pV[k].x = Info.x;
		pV[k].y = Info.y;
		pV[k].z = Info.z;
	}
	// The vertices have just moved, so the mesh is finished again before it is animated and read.
	m_pMesh->finish();
	m_pMesh->animate(_TimeStep);
	pV = m_pMesh->getVertices();

	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	const CVec3Dfp32 Cam = InvView.GetRow(3);
	ConsoleWrite(CStr("\xA7" "cf80VAV: Camerapos: ") + CStr("(%.3f,%.3f,%.3f)", fp64(Cam.x), fp64(Cam.y), fp64(Cam.z)));

	// Vertices past the particles (a system that carries fewer than the mesh has) keep
	// their mesh position, drawn white.
	CVavParticle* p = FirstWalked(*m_pSystem);
	for (k = 0; k < nV; k++)
	{
		uint32 Col = 0xFFFFFFFF;
		if (p)
		{
			fp32 lCol[4];
			m_pSystem->getParticleColor(lCol, *p);
			Col = PackColour(lCol);
			p = m_pSystem->nextParticle(p);
		}
		CVec3Dfp32 P(pV[k].x, pV[k].y, pV[k].z);
		P *= _WMat;
		m_VBBuilder.AddVertex(P.x, P.y, P.z, pV[k].nx, pV[k].ny, pV[k].nz, pV[k].u, pV[k].v, CPixel32(Col));
	}
	// Create started an empty buffer and the vertices went in mesh order, so the mesh's indices
	// fit with a base of 0.
	const uint16* piT = m_pMesh->getIndices();
	for (uint32 t = 0; t < nT; t++)
		m_VBBuilder.AddTriangle(piT[3 * t], piT[3 * t + 1], piT[3 * t + 2], 0);
	return Submit(*this, m_SurfaceID, _pAnimState, _pVBM, _pEngine, _VMat);
}

// ---------------------------------------------------------------------------------
// Metaball surface
// ---------------------------------------------------------------------------------

CVavRenderer_MetaSurface::~CVavRenderer_MetaSurface()
{
	delete m_pScene;
}

void CVavRenderer_MetaSurface::load(const CRegistry* _pRendering)
{
	MSCOPE(CVavRenderer_MetaSurface::load, VAV);
	m_SurfaceID = LoadSurface(_pRendering, m_pModel);
	delete m_pScene;
	m_pScene = new CMetaScene;
	m_pScene->setParams("10,1");
}

bool CVavRenderer_MetaSurface::render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep)
{
	MSCOPE(CVavRenderer_MetaSurface::render, VAV);
	if (!m_pScene || !m_pSystem || !m_pModel)
		return false;
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	// Without the translation, M only turns directions from model to view space, which is what the
	// normals below need.
	M.k[3][0] = M.k[3][1] = M.k[3][2] = 0.0f;

	// The balls are rebuilt from the live particles each frame, and animate must follow before the
	// vertex and triangle counts are read.
	m_pScene->clearBalls();
	for (CVavParticle* p = FirstWalked(*m_pSystem); p; p = m_pSystem->nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVavParticleInfo Info;
		m_pSystem->fillParticleInfo(*p, Info);
		m_pScene->addBall(Info.size, 1.25f, CVec3Dfp32(Info.x, Info.y, Info.z), 1);
	}
	m_pScene->animate(_TimeStep);

	const uint32 nV = m_pScene->getVertexCount(), nT = m_pScene->getTriangleCount();
	if (nV < 1 || !m_VBBuilder.Create(m_pModel, _pVBM, int(nV), int(nT), MODELVB_COLORS | MODELVB_TEXCOORDS |
			MODELVB_NORMALS | MODELVB_BACKFACES))
		return false;
	const CVavVertex* pV = m_pScene->getVertices();
	for (uint32 i = 0; i < nV; i++)
	{
		CVec3Dfp32 P(pV[i].x, pV[i].y, pV[i].z), N(pV[i].nx, pV[i].ny, pV[i].nz);
		P *= _WMat;
		N *= M;
		// The view-space normal serves as texture coordinate, mapping -1..1 to 0..1, so a normal
		// pointing straight along the view axis hits the middle (0.5, 0.5) and the texture looks
		// like a reflection.
		m_VBBuilder.AddVertex(P.x, P.y, P.z, pV[i].nx, pV[i].ny, pV[i].nz, (N.x + 1.0f) * 0.5f, (N.y + 1.0f) * 0.5f,
			CPixel32(0xFFFFFFFF));
	}
	const uint16* piT = m_pScene->getIndices();
	for (uint32 t = 0; t < nT; t++)
		m_VBBuilder.AddTriangle(piT[3 * t], piT[3 * t + 1], piT[3 * t + 2], 0);
	return Submit(*this, m_SurfaceID, _pAnimState, _pVBM, _pEngine, _VMat);
}

} // namespace vav
