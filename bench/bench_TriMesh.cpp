// The run-time triangle mesh's two hot loops against the libraries a user would pick:
// - CPU skinning (10k-200k vertices in clusters of 10k, 1-4 influences per vertex, with
//   and without tangents) against Cal3D's CalPhysique (libcal3d12-dev) deforming the same
//   vertices with the same influences over a skeleton of as many bones;
// - line queries against collision solids (16 convex hulls of 14 planes each) against
//   Bullet's ray test of the same hulls as btConvexHullShape (libbullet-dev), both
//   answering the nearest entry over all hulls.
// The figure that matters is the ratio of vertices (queries) per second to the peer's.
#include "Raster/MXR_VBContext.h"
#include "Solids/XWSolid.h"
#include "TestSystem.h"
#include "WTriMesh.h"
#include "XRCollisionInfo.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif
#ifdef ZDK_HAVE_CAL3D
#include <cal3d/cal3d.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Shared by the palette, the Cal3D skeleton and Influences, which wraps its bone numbers at this
// count.
const int NUMBONES = 40;

// The vertex-buffer context every mesh model registers with, kept for the run.
void EnsureVBContext()
{
	// The static pointer owns the context and also marks the work as done, so later calls return
	// at once and the name is registered a single time.
	static TPtr<CReferenceCount> s_spVBC;
	if (s_spVBC)
		return;
	NTestSupport::ProcessTestSystem();
	CXR_VBContext* pVBC = new CXR_VBContext;
	s_spVBC = pVBC;
	// Create comes before the registration, so a lookup by name finds a context that is already
	// set up.
	pVBC->Create(1024);
	MRTC_GetObjectManager()->RegisterObject(s_spVBC, "SYSTEM.VBCONTEXT");
}

// The bone matrices both sides skin with: a small rotation about a tilted axis and a
// translation per bone.
void BoneRotation(int _b, CQuatfp32& _q, CVec3Dfp32& _t)
{
	// In radians: 0.05 for bone 0, rising to 2.0 for bone 39.
	const fp32 a = 0.05f * fp32(_b + 1);
	CVec3Dfp32 Axis(0.3f, 1.0f, 0.2f * fp32(_b % 3));
	Axis.Normalize();
	// A quaternion takes the sine and cosine of half the angle, and has unit length only because
	// the axis was normalised first.
	const fp32 s = std::sin(a * 0.5f);
	_q = CQuatfp32(Axis.x * s, Axis.y * s, Axis.z * s, std::cos(a * 0.5f));
	_t = CVec3Dfp32(0.1f * fp32(_b), 0.02f * fp32(_b % 7), -0.03f * fp32(_b % 5));
}

// Vertex v's influences: _nInf bones with weights summing to 1.
void Influences(int _v, int _nInf, int* _piBone, fp32* _pWeight)
{
	// Row _nInf - 1 holds the weights for _nInf influences, so _nInf must be 1 to 4.
	const fp32 lW[4][4] = {{1, 0, 0, 0}, {0.6f, 0.4f, 0, 0}, {0.5f, 0.3f, 0.2f, 0}, {0.4f, 0.3f, 0.2f, 0.1f}};
	for (int i = 0; i < _nInf; i++)
	{
		// The step of 13 keeps a vertex's bones distinct: vertex 5 with four influences gets 35,
		// 8, 21 and 34.
		_piBone[i] = (_v * 7 + i * 13) % NUMBONES;
		_pWeight[i] = lW[_nInf - 1][i];
	}
}

CVec3Dfp32 VertexPos(int _v)
{
	// Depends on the index alone, so both sides deform equal positions however they divide the
	// vertices. Vertex 100 lies at (0.3, 0.1, 2.7).
	return CVec3Dfp32(fp32(_v % 97) * 0.1f, fp32((_v / 97) % 89) * 0.1f, fp32(_v % 13) * 0.3f);
}

// The engine side: the vertices in clusters of at most CLUSTERVERTICES (a cluster
// addresses its vertices and influences with 16 bits), skinned one after the other.
const int CLUSTERVERTICES = 10000;

// Owns the clusters, the bone palette and the output arrays. The constructor does all the
// building, so that Skin can be timed by itself.
struct CZdkSkin
{
	TPtr<CXR_Model_TriangleMesh> m_spModel;
	std::vector<TPtr<CTM_Cluster>> m_lspClusters;
	std::vector<CMat4Dfp32> m_lPalette;
	std::vector<CVec3Dfp32> m_lV, m_lN, m_lTU, m_lTV;

	CZdkSkin(int _nV, int _nInf)
	{
		EnsureVBContext();
		m_spModel = new CXR_Model_TriangleMesh;
		for (int v0 = 0; v0 < _nV; v0 += CLUSTERVERTICES)
		{
			// The last cluster takes what is left; 50000 vertices make five full clusters.
			const int n = std::min(CLUSTERVERTICES, _nV - v0);
			TPtr<CTM_Cluster> spC = new CTM_Cluster;
			spC->m_pMesh = m_spModel;
			spC->m_lFrames.SetLen(1);
			CTM_VertexFrame& F = spC->m_lFrames[0];
			F.m_lVertices.SetLen(n);
			F.m_lNormals.SetLen(n);
			// Tangents are filled in even when a run does not ask for them; Skin's argument alone
			// decides whether they are transformed.
			F.m_lTangentU.SetLen(n);
			F.m_lTangentV.SetLen(n);
			spC->m_lBDVertexInfo.SetLen(n);
			spC->m_lBDInfluence.SetLen(n * _nInf);
			for (int i = 0; i < n; i++)
			{
				F.m_lVertices[i] = VertexPos(v0 + i);
				F.m_lNormals[i] = CVec3Dfp32(0, 0, 1);
				F.m_lTangentU[i] = CVec3Dfp32(1, 0, 0);
				F.m_lTangentV[i] = CVec3Dfp32(0, 1, 0);
				CTM_BDVertexInfo& VI = spC->m_lBDVertexInfo[i];
				VI.m_Spare = 0;
				VI.m_nBones = uint8(_nInf);
				// Index of the vertex's first influence within this cluster, not within the whole
				// mesh. With 10000 vertices and four influences the largest is 9999 x 4 = 39996,
				// which fits in 16 bits; clusters of 20000 would not.
				VI.m_iBoneInfluence = uint16(i * _nInf);
				int liBone[4];
				fp32 lWeight[4];
				Influences(v0 + i, _nInf, liBone, lWeight);
				for (int k = 0; k < _nInf; k++)
				{
					spC->m_lBDInfluence[i * _nInf + k].m_iBone = uint16(liBone[k]);
					spC->m_lBDInfluence[i * _nInf + k].m_Influence = lWeight[k];
				}
			}
			spC->m_Flags |= TM_CLUSTER_BONEDEFORM;
			m_lspClusters.push_back(spC);
		}
		for (int b = 0; b < NUMBONES; b++)
		{
			CQuatfp32 q;
			CVec3Dfp32 t;
			BoneRotation(b, q, t);
			CMat4Dfp32 M;
			// Unit sets the elements that neither the rotation nor the translation writes. The
			// translation goes into row 3.
			M.Unit();
			q.CreateMatrix3x3(M);
			M.k[3][0] = t.x;
			M.k[3][1] = t.y;
			M.k[3][2] = t.z;
			m_lPalette.push_back(M);
		}
		// Sized once for all clusters together. Skin hands out raw pointers into these arrays, so
		// they must not be resized while a cluster is being skinned.
		m_lV.resize(size_t(_nV));
		m_lN.resize(size_t(_nV));
		m_lTU.resize(size_t(_nV));
		m_lTV.resize(size_t(_nV));
	}
	// Every cluster into its part of the output arrays.
	void Skin(bool _bTangents)
	{
		size_t v0 = 0;
		for (const TPtr<CTM_Cluster>& spC : m_lspClusters)
		{
			// The outputs are static members of the model class, shared by all models, so they are
			// set again before each cluster and two skins must not run at the same time.
			CXR_Model_TriangleMesh::ms_pV = &m_lV[v0];
			CXR_Model_TriangleMesh::ms_pN = &m_lN[v0];
			CXR_Model_TriangleMesh::ms_pTangU = &m_lTU[v0];
			CXR_Model_TriangleMesh::ms_pTangV = &m_lTV[v0];
			if (_bTangents)
				m_spModel->Cluster_TransformBones_V_N_TgU_TgV(spC, m_lPalette.data(), NUMBONES, 0.0f);
			else
				m_spModel->Cluster_TransformBones_V_N(spC, m_lPalette.data(), NUMBONES, 0.0f);
			// Moves on by this cluster's own vertex count, so the outputs lie back to back in the
			// order the constructor numbered the vertices.
			v0 += size_t(spC->m_lFrames[0].m_lVertices.Len());
		}
	}
	// The static pointers would otherwise go on pointing into the freed output arrays.
	~CZdkSkin()
	{
		CXR_Model_TriangleMesh::ms_pV = nullptr;
		CXR_Model_TriangleMesh::ms_pN = nullptr;
		CXR_Model_TriangleMesh::ms_pTangU = nullptr;
		CXR_Model_TriangleMesh::ms_pTangV = nullptr;
	}
};

#ifdef ZDK_HAVE_CAL3D
struct CCal3DSkin
{
	// Declared before m_pModel, so the model, which is built from this core, is destroyed first.
	std::unique_ptr<CalCoreModel> m_pCore;
	std::unique_ptr<CalModel> m_pModel;
	// Points into m_pModel's mesh and is not owned here.
	CalSubmesh* m_pSubmesh = nullptr;
	std::vector<float> m_lOut, m_lTangents;

	CCal3DSkin(int _nV, int _nInf, bool _bTangents)
	{
		m_pCore.reset(new CalCoreModel("bench"));
		CalCoreSkeleton* pSkel = new CalCoreSkeleton();
		m_pCore->setCoreSkeleton(pSkel);
		// Every bone a child of the root, so each bone's absolute transform is its own.
		for (int b = 0; b < NUMBONES; b++)
		{
			CalCoreBone* pBone = new CalCoreBone("bone" + std::to_string(b));
			pBone->setParentId(b == 0 ? -1 : 0);
			pBone->setCoreSkeleton(pSkel);
			pBone->setTranslation(CalVector(0, 0, 0));
			pBone->setRotation(CalQuaternion(0, 0, 0, 1));
			// With an identity bone-space transform, a bone's absolute transform is used for
			// skinning as it is, like a matrix of the palette on the engine side.
			pBone->setTranslationBoneSpace(CalVector(0, 0, 0));
			pBone->setRotationBoneSpace(CalQuaternion(0, 0, 0, 1));
			const int Id = pSkel->addCoreBone(pBone);
			// Bone 0 is listed as the root and the others as its children, because the state is
			// calculated from the roots downwards.
			if (b == 0)
				pSkel->getVectorRootCoreBoneId().push_back(Id);
			else
				pSkel->getCoreBone(0)->addChildId(Id);
		}
		pSkel->calculateState();

		CalCoreSubmesh* pSub = new CalCoreSubmesh();
		// Room for all vertices, one set of texture coordinates, one face and no springs.
		pSub->reserve(_nV, 1, 1, 0);
		for (int v = 0; v < _nV; v++)
		{
			CalCoreSubmesh::Vertex V;
			const CVec3Dfp32 p = VertexPos(v);
			V.position = CalVector(p.x, p.y, p.z);
			V.normal = CalVector(0, 0, 1);
			// No collapse target and no collapsed faces: the mesh has no levels of detail, so all
			// vertices are deformed.
			V.collapseId = -1;
			V.faceCollapseCount = 0;
			int liBone[4];
			fp32 lWeight[4];
			Influences(v, _nInf, liBone, lWeight);
			for (int i = 0; i < _nInf; i++)
				V.vectorInfluence.push_back({liBone[i], lWeight[i]});
			pSub->setVertex(v, V);
			CalCoreSubmesh::TextureCoordinate T = {p.x, p.y};
			pSub->setTextureCoordinate(v, 0, T);
		}
		// A single triangle is enough, as skinning walks the vertices and not the faces.
		CalCoreSubmesh::Face Face;
		Face.vertexId[0] = 0;
		Face.vertexId[1] = 1;
		Face.vertexId[2] = 2;
		pSub->setFace(0, Face);
		// Comes after the vertices, texture coordinates and face are set, since Cal3D derives the
		// tangents from them.
		if (_bTangents)
			pSub->enableTangents(0, true);
		CalCoreMesh* pMesh = new CalCoreMesh();
		pMesh->addCoreSubmesh(pSub);
		const int iMesh = m_pCore->addCoreMesh(pMesh);

		m_pModel.reset(new CalModel(m_pCore.get()));
		m_pModel->attachMesh(iMesh);
		std::vector<CalBone*>& lBones = m_pModel->getSkeleton()->getVectorBone();
		for (int b = 0; b < NUMBONES; b++)
		{
			CQuatfp32 q;
			CVec3Dfp32 t;
			BoneRotation(b, q, t);
			lBones[size_t(b)]->setRotation(CalQuaternion(q.x, q.y, q.z, q.w));
			lBones[size_t(b)]->setTranslation(CalVector(t.x, t.y, t.z));
		}
		// Root first, so the children's absolute transforms are their own.
		lBones[0]->setRotation(CalQuaternion(0, 0, 0, 1));
		// Replaces what the loop gave bone 0. A parent's transform is combined into its children,
		// so anything but the identity here would shift the other 39 bones.
		lBones[0]->setTranslation(CalVector(0, 0, 0));
		// Setting a rotation or translation changes only the relative values; this works out the
		// absolute transforms that the skinning reads.
		m_pModel->getSkeleton()->calculateState();
		m_pSubmesh = m_pModel->getMesh(iMesh)->getSubmesh(0);
		// Six floats a vertex, position then normal; the tangent array takes four, a tangent and
		// its cross factor.
		m_lOut.resize(size_t(_nV) * 6);
		m_lTangents.resize(size_t(_nV) * 4);
	}
};
#endif

void BM_Skin_ZDK(benchmark::State& _State)
{
	const int nV = int(_State.range(0)), nInf = int(_State.range(1));
	const bool bTangents = _State.range(2) != 0;
	CZdkSkin Side(nV, nInf);
	for (auto _ : _State)
	{
		Side.Skin(bTangents);
		// Reads the last vertex, which lies in the last cluster skinned.
		benchmark::DoNotOptimize(Side.m_lV[size_t(nV - 1)].x);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nV);
}

#ifdef ZDK_HAVE_CAL3D
void BM_Skin_Cal3D(benchmark::State& _State)
{
	const int nV = int(_State.range(0)), nInf = int(_State.range(1));
	const bool bTangents = _State.range(2) != 0;
	CCal3DSkin Side(nV, nInf, bTangents);
	CalPhysique* pPhysique = Side.m_pModel->getPhysique();
	for (auto _ : _State)
	{
		pPhysique->calculateVerticesAndNormals(Side.m_pSubmesh, Side.m_lOut.data());
		if (bTangents)
			pPhysique->calculateTangentSpaces(Side.m_pSubmesh, 0, Side.m_lTangents.data());
		benchmark::DoNotOptimize(Side.m_lOut[size_t(nV - 1) * 6]);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nV);
}
#endif

void SkinArgs(benchmark::internal::Benchmark* _pBench)
{
	// 3 sizes x 4 influence counts x 2 tangent settings = 24 cases, in the argument order the
	// skinning benchmarks read.
	for (int nV : {10000, 50000, 200000})
		for (int nInf = 1; nInf <= 4; nInf++)
			for (int bTangents = 0; bTangents < 2; bTangents++)
				_pBench->Args({nV, nInf, bTangents});
}

// ---------------------------------------------------------------------------------
// Line queries against collision solids
// ---------------------------------------------------------------------------------
const int NUMSOLIDS = 16;
const int NUMQUERIES = 1024;

// Solid s: a cube with its eight corners cut, centred along x.
std::vector<CPlane3Dfp64> SolidPlanes(int _s)
{
	std::vector<CPlane3Dfp64> l;
	// Centres are 3 apart and the cubes 2 wide, which leaves a gap of 1 between neighbours along
	// x.
	const CVec3Dfp64 c(fp64(_s) * 3.0, 0.3 * fp64(_s % 3), 0.0);
	for (int a = 0; a < 3; a++)
		for (int sgn = -1; sgn <= 1; sgn += 2)
		{
			CVec3Dfp64 n(0, 0, 0);
			n.k[a] = sgn;
			// Normals point outwards and d places the plane 1 from the centre. Solid 2 has its
			// centre at x = 6, so its +x plane gets d = -7 and lies at x = 7.
			l.push_back(CPlane3Dfp64(n, -(n.Dot(c) + 1.0)));
		}
	for (int k = 0; k < 8; k++)
	{
		CVec3Dfp64 n((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
		n.Normalize();
		// A cube corner lies 1.73 from the centre and the middle of an edge 1.15 along this
		// normal, so a plane at 1.4 cuts the corner and leaves the edge's middle.
		l.push_back(CPlane3Dfp64(n, -(n.Dot(c) + 1.4)));
	}
	return l;
}

struct CQueries
{
	std::vector<CVec3Dfp32> m_lP0, m_lP1;
	CQueries()
	{
		// The fixed seed gives both benchmarks the same lines, though each builds its own
		// CQueries.
		std::mt19937 Rng(7);
		std::uniform_real_distribution<fp32> X(-4.0f, 50.0f), Y(-3.0f, 3.0f);
		for (int q = 0; q < NUMQUERIES; q++)
		{
			// Lines run from z = -10 to z = 10, through the solids' layer between -1 and 1. Their
			// x range is wider than the row of solids, so some miss.
			m_lP0.push_back(CVec3Dfp32(X(Rng), Y(Rng), -10.0f));
			m_lP1.push_back(CVec3Dfp32(X(Rng), Y(Rng), 10.0f));
		}
	}
};

void BM_LineSolids_ZDK(benchmark::State& _State)
{
	EnsureVBContext();
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	// Encloses the whole row, whose centres run from x = 0 to 45.
	spM->m_BoundBox = CBox3Dfp32(CVec3Dfp32(-2, -2, -2), CVec3Dfp32(48, 3, 2));
	spM->m_lSolids.SetLen(NUMSOLIDS);
	for (int s = 0; s < NUMSOLIDS; s++)
	{
		const std::vector<CPlane3Dfp64> lPlanes = SolidPlanes(s);
		spM->m_lSolids[s].m_lPlanes.SetLen(int(lPlanes.size()));
		for (size_t p = 0; p < lPlanes.size(); p++)
		{
			const CPlane3Dfp64& P = lPlanes[p];
			spM->m_lSolids[s].m_lPlanes[int(p)] = CPlane3Dfp32(CVec3Dfp32(fp32(P.n.x), fp32(P.n.y), fp32(P.n.z)), fp32(P.d));
		}
	}
	CMat4Dfp32 Pos;
	Pos.Unit();
	// Called once the box and all planes are filled in, and outside the timed loop.
	spM->Phys_Init(Pos, nullptr, nullptr);
	const CQueries Q;
	int q = 0, nHits = 0;
	for (auto _ : _State)
	{
		// A new record for each query, so no result is carried over from the line before.
		CCollisionInfo Info;
		nHits += spM->Phys_IntersectLine_Solids(Q.m_lP0[size_t(q)], Q.m_lP1[size_t(q)], 0, &Info) ? 1 : 0;
		benchmark::DoNotOptimize(Info.m_Time);
		q = (q + 1) % NUMQUERIES;
	}
	// The share of queries that hit, to be compared with the other side's as a sign that both
	// answer alike.
	_State.counters["hits"] = fp64(nHits) / fp64(_State.iterations());
	_State.SetItemsProcessed(int64_t(_State.iterations()));
}

#ifdef ZDK_HAVE_BULLET
void BM_LineSolids_Bullet(benchmark::State& _State)
{
	std::vector<std::unique_ptr<btConvexHullShape>> lShapes;
	std::vector<std::unique_ptr<btCollisionObject>> lObjects;
	for (int s = 0; s < NUMSOLIDS; s++)
	{
		// The hull's corners are those of the solid the engine side tests.
		TPtr<CSolid> spSolid = new CSolid;
		for (const CPlane3Dfp64& P : SolidPlanes(s))
			spSolid->AddPlane(P);
		// Turns the planes into corner points, which is the form Bullet's hull takes.
		spSolid->UpdateMesh();
		auto pShape = std::make_unique<btConvexHullShape>();
		for (int v = 0; v < spSolid->m_lVerticesD.Len(); v++)
		{
			const CVec3Dfp64& p = spSolid->m_lVerticesD[v];
			// The false puts off updating the bounds at each point; recalcLocalAabb does it once
			// after the last.
			pShape->addPoint(btVector3(btScalar(p.x), btScalar(p.y), btScalar(p.z)), false);
		}
		pShape->recalcLocalAabb();
		// Bullet's default margin would make the hull larger than the solid.
		pShape->setMargin(0);
		auto pObject = std::make_unique<btCollisionObject>();
		// The object keeps a plain pointer. Moving the unique_ptr into lShapes leaves the shape
		// where it is, and lShapes is declared first, so the shapes outlive the objects.
		pObject->setCollisionShape(pShape.get());
		lShapes.push_back(std::move(pShape));
		lObjects.push_back(std::move(pObject));
	}
	const CQueries Q;
	const btTransform Unit = btTransform::getIdentity();
	int q = 0, nHits = 0;
	for (auto _ : _State)
	{
		const btVector3 From(Q.m_lP0[size_t(q)].x, Q.m_lP0[size_t(q)].y, Q.m_lP0[size_t(q)].z);
		const btVector3 To(Q.m_lP1[size_t(q)].x, Q.m_lP1[size_t(q)].y, Q.m_lP1[size_t(q)].z);
		btTransform FromT(btMatrix3x3::getIdentity(), From), ToT(btMatrix3x3::getIdentity(), To);
		// One callback serves all 16 hulls of a query. It keeps the smallest hit fraction, so
		// after the loop it holds the nearest entry.
		btCollisionWorld::ClosestRayResultCallback Result(From, To);
		for (int s = 0; s < NUMSOLIDS; s++)
			btCollisionWorld::rayTestSingle(FromT, ToT, lObjects[size_t(s)].get(), lShapes[size_t(s)].get(), Unit, Result);
		nHits += Result.hasHit() ? 1 : 0;
		benchmark::DoNotOptimize(Result.m_closestHitFraction);
		q = (q + 1) % NUMQUERIES;
	}
	_State.counters["hits"] = fp64(nHits) / fp64(_State.iterations());
	_State.SetItemsProcessed(int64_t(_State.iterations()));
}
#endif
} // namespace

BENCHMARK(BM_Skin_ZDK)->Apply(SkinArgs);
#ifdef ZDK_HAVE_CAL3D
BENCHMARK(BM_Skin_Cal3D)->Apply(SkinArgs);
#endif
BENCHMARK(BM_LineSolids_ZDK);
#ifdef ZDK_HAVE_BULLET
BENCHMARK(BM_LineSolids_Bullet);
#endif

ZDK_BENCH_MAIN();
