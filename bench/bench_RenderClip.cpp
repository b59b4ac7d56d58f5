// The render core's software path against the code a user would otherwise write or
// pick: clipping triangle lists (0, 50 and 100 % of them crossing a plane, against 1 to
// 6 planes) through Clip_InitVertexMasks and the core's Render_IndexedTriangles
// against a plain Sutherland-Hodgman clipper doing the same rejection and cuts;
// vertex usage against meshopt_generateVertexRemap, strips to triangle lists against
// meshopt_unstripify, and packing normals (format 3 to 10) against meshoptimizer's
// quantisation helpers. Both sides must agree on what they produce before they are
// timed.
#include "Raster/MRC_Core.h"
#include "Raster/MRC_VertexFormat.h"
#include "TestRenderContext.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <array>
#include <cstring>
#include <vector>

namespace
{
// Each triangle brings three vertices of its own, so a scene holds 12288 of them, which still fits
// the 16-bit indices.
constexpr int NUMTRIANGLES = 4096;

// The core with a back end that only counts what reaches it.
class CCountingRC : public NTestSupport::CRecordingRC
{
public:
	// Both counters run on across draws and nothing resets them, so they describe a single pass
	// only after the first Draw.
	int64 m_nPolygons = 0;
	int64 m_nVertices = 0;
	void Internal_RenderPolygon(int _nV, const CVec3Dfp32*, const CVec3Dfp32*, const CVec4Dfp32*, const CVec4Dfp32*,
		const fp32*, const fp32*, const fp32*, const fp32*, const fp32*, CPixel32) override
	{
		m_nPolygons++;
		m_nVertices += _nV;
	}
};

// One generator state shared by the scene builders below. Each of them sets it before drawing
// numbers, so a scene depends on its own parameters and not on which benchmarks ran earlier.
uint32 g_Seed = 12345;
fp32 Rand(fp32 _Lo, fp32 _Hi)
{
	// A linear congruential step that wraps modulo 2^32. The upper 24 bits are used because fp32
	// holds any 24-bit integer exactly; dividing by 2^24 gives a fraction from 0 up to just below
	// 1.
	g_Seed = g_Seed * 1664525u + 1013904223u;
	return _Lo + (_Hi - _Lo) * fp32(g_Seed >> 8) / fp32(1 << 24);
}

// The planes of the box |x|, |y|, |z| <= 1 in the render context's sign (outside where
// n . p + d < 0), first k of them used.
std::vector<CPlane3Dfp32> BoxPlanes(int _k)
{
	// With d = 1 the first plane keeps x <= 1: a point at x = 1.5 has distance -1.5 + 1 = -0.5 and
	// is outside. The table has six normals, so _k must not exceed 6.
	static const CVec3Dfp32 s_lN[6] = {CVec3Dfp32(-1, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, -1, 0),
		CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, -1), CVec3Dfp32(0, 0, 1)};
	std::vector<CPlane3Dfp32> l;
	for (int i = 0; i < _k; i++)
		l.emplace_back(s_lN[i], 1.0f);
	return l;
}

// Small triangles inside the box; _Percent of them moved across plane i mod k.
struct CClipScene
{
	std::vector<CVec3Dfp32> m_lV;
	std::vector<uint16> m_lIndices;
	std::vector<CPlane3Dfp32> m_lPlanes;

	CClipScene(int _Percent, int _nPlanes) : m_lPlanes(BoxPlanes(_nPlanes))
	{
		// The seed comes from the arguments alone, so both clip benchmarks build the same
		// triangles for the same pair: 50 % and 3 planes give 777 + 1550 + 3 = 2330.
		g_Seed = 777u + uint32(_Percent) * 31u + uint32(_nPlanes);
		for (int t = 0; t < NUMTRIANGLES; t++)
		{
			// The centre stays within 0.5 and the corners within 0.2 of it, so an unmoved triangle
			// reaches at most 0.7 and touches no plane of the box. A moved one can cross only the
			// plane it was moved to.
			CVec3Dfp32 c(Rand(-0.5f, 0.5f), Rand(-0.5f, 0.5f), Rand(-0.5f, 0.5f));
			// Integer percentage of the way through the list: at 50 the triangles 0 to 2047 are
			// moved, at 0 none, and at 100 all of them, since the last gives 409500 / 4096 = 99.
			if ((t * 100) / NUMTRIANGLES < _Percent)
			{
				// Centred on the plane: the triangle straddles it.
				const CPlane3Dfp32& P = m_lPlanes[t % _nPlanes];
				// Steps back along the normal by the signed distance, which needs a unit normal.
				// For the plane x <= 1 and a centre at x = 0.2 the distance is 0.8, and x becomes
				// 1.0.
				c = c - P.n * P.Distance(c);
			}
			for (int k = 0; k < 3; k++)
			{
				m_lIndices.push_back(uint16(m_lV.size()));
				m_lV.push_back(c + CVec3Dfp32(Rand(-0.2f, 0.2f), Rand(-0.2f, 0.2f), Rand(-0.2f, 0.2f)));
			}
		}
	}
};

// What a user writes without the render core: reject on a common outside plane, then
// cut by every plane a vertex is outside of, in the same 0.01 tolerance.
int64 SutherlandHodgman(const CClipScene& _S, int64& _nVertices)
{
	// The return value counts polygons left with at least three vertices and _nVertices sums their
	// corners, the same two figures CCountingRC gathers, so the results can be compared directly.
	int64 nPolygons = 0;
	_nVertices = 0;
	const int nPlanes = int(_S.m_lPlanes.size());
	for (size_t t = 0; t < _S.m_lIndices.size(); t += 3)
	{
		// Cutting a convex polygon by a plane adds at most one vertex, so a triangle against six
		// planes ends with no more than 9 of the 32 entries.
		std::array<CVec3Dfp32, 32> lIn, lOut;
		int n = 3;
		for (int k = 0; k < 3; k++)
			lIn[k] = _S.m_lV[_S.m_lIndices[t + k]];
		for (int j = 0; j < nPlanes && n > 2; j++)
		{
			const CPlane3Dfp32& P = _S.m_lPlanes[j];
			fp32 lDist[32];
			bool bOut = false, bIn = false;
			for (int i = 0; i < n; i++)
			{
				lDist[i] = P.Distance(lIn[i]);
				(lDist[i] < 0.0f ? bOut : bIn) = true;
			}
			// No corner is on the inner side, so the whole polygon goes. Setting n to 0 keeps it
			// out of the count after the loop.
			if (!bIn)
			{
				n = 0;
				break;
			}
			if (!bOut)
				continue;
			int m = 0;
			// Walks the edges from p to i, starting with the closing edge from the last vertex to
			// the first, which keeps the winding. One pass can write two vertices, so m must be
			// below 31 on entry.
			for (int i = 0, p = n - 1; i < n && m < 31; p = i, i++)
			{
				// A vertex up to 0.01 outside is still kept, although it set bOut above. An edge
				// gets a cut point only when its ends lie more than 0.01 from the plane on
				// opposite sides, which avoids slivers: from 0.005 to -0.5 only the first end is
				// written.
				const bool bPrevIn = lDist[p] > -0.01f;
				if (bPrevIn)
					lOut[m++] = lIn[p];
				if ((bPrevIn && lDist[p] > 0.01f && lDist[i] < -0.01f) || (!bPrevIn && lDist[i] > 0.01f))
				{
					// The edge's change in distance. With distances 0.3 at p and -0.1 at i, s is
					// -0.4 and the cut lies at 0.3 / 0.4 = 0.75 of the edge.
					const fp32 s = (lIn[i] - lIn[p]).Dot(P.n);
					if (s != 0.0f)
						lOut[m++] = lIn[p] + (lIn[i] - lIn[p]) * (-lDist[p] / s);
				}
			}
			// A result below three vertices ends the plane loop through its n > 2 test and is not
			// counted.
			n = m;
			lIn = lOut;
		}
		if (n > 2)
		{
			nPolygons++;
			_nVertices += n;
		}
	}
	return nPolygons;
}

// Holds a core prepared once per scene, with planes and vertex array set in the constructor, so
// that the timed part is Draw alone. m_Env is declared before m_spRC and is therefore built first
// and destroyed last.
struct CCoreScope
{
	NTestSupport::CRenderEnv m_Env;
	TPtr<CCountingRC> m_spRC;
	CRC_Viewport m_VP;

	explicit CCoreScope(const CClipScene& _S)
	{
		m_spRC = new CCountingRC;
		m_spRC->Create(nullptr, nullptr);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Clip_Push();
		for (const CPlane3Dfp32& P : _S.m_lPlanes)
			m_spRC->Clip_AddPlane(P, nullptr, true);
		m_spRC->Geometry_VertexArray(_S.m_lV.data(), int(_S.m_lV.size()), 1);
	}
	void Draw(const CClipScene& _S)
	{
		CCountingRC& RC = *m_spRC;
		// The masks are computed anew on each draw, so their cost is part of the timing, as the
		// distance tests are in the plain clipper. A non-zero result draws nothing. The qualified
		// call bypasses virtual dispatch and runs the core's own implementation, not an override
		// in the recording class.
		if (RC.Clip_InitVertexMasks(int(_S.m_lV.size()), _S.m_lV.data(), nullptr) == 0)
			RC.CRC_Core::Render_IndexedTriangles(const_cast<uint16*>(_S.m_lIndices.data()), NUMTRIANGLES);
	}
};

void BM_Clip_ZDK(benchmark::State& _State)
{
	const CClipScene S(int(_State.range(0)), int(_State.range(1)));
	CCoreScope Core(S);
	int64 nPeerVertices;
	const int64 nPeer = SutherlandHodgman(S, nPeerVertices);
	// One untimed draw from zeroed counters, compared with the plain clipper by polygon and vertex
	// totals. This has to come before the loop, where the counters keep growing.
	Core.Draw(S);
	if (Core.m_spRC->m_nPolygons != nPeer || Core.m_spRC->m_nVertices != nPeerVertices)
	{
		_State.SkipWithError("the core and the plain clipper disagree");
		return;
	}
	for (auto _ : _State)
	{
		Core.Draw(S);
		benchmark::DoNotOptimize(Core.m_spRC->m_nPolygons);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMTRIANGLES);
}

void BM_Clip_SutherlandHodgman(benchmark::State& _State)
{
	const CClipScene S(int(_State.range(0)), int(_State.range(1)));
	for (auto _ : _State)
	{
		int64 nVertices;
		benchmark::DoNotOptimize(SutherlandHodgman(S, nVertices));
	}
	_State.SetItemsProcessed(_State.iterations() * NUMTRIANGLES);
}

// Gives 18 pairs, read back as range(0) for the percentage and range(1) for the planes. The plane
// count starts at 1 because CClipScene takes t modulo it.
void ClipArgs(benchmark::internal::Benchmark* _p)
{
	for (int Percent : {0, 50, 100})
		for (int nPlanes = 1; nPlanes <= 6; nPlanes++)
			_p->Args({Percent, nPlanes});
}

BENCHMARK(BM_Clip_ZDK)->Apply(ClipArgs);
BENCHMARK(BM_Clip_SutherlandHodgman)->Apply(ClipArgs);

// ---------------------------------------------------------------------------------
// Vertex usage, triangle lists from strips, packed normals
// ---------------------------------------------------------------------------------
constexpr int NUMUSAGEVERTICES = 16384;
constexpr int NUMUSAGEINDICES = 3 * 8192;

// The same index list in two widths, 16 bits for the core and 32 bits for meshoptimizer.
struct CUsageScene
{
	std::vector<CVec3Dfp32> m_lV;
	std::vector<uint16> m_lIndices;
	std::vector<uint32> m_lIndices32;
	CUsageScene()
	{
		g_Seed = 99;
		for (int i = 0; i < NUMUSAGEVERTICES; i++)
			m_lV.emplace_back(fp32(i), 0.0f, 0.0f); // distinct, so both sides find the same vertices
		// A mesh-like walk: indices near each other, reused a few times.
		int Base = 0;
		for (int i = 0; i < NUMUSAGEINDICES; i++)
		{
			// Every 96 indices, or 32 triangles, the walk jumps to a new window of 64 vertices.
			// Base is at most 16319 and the offset at most 63, so the largest index, 16382, stays
			// inside the vertex array.
			if (i % 96 == 0)
				Base = int(Rand(0, NUMUSAGEVERTICES - 64));
			m_lIndices.push_back(uint16(Base + int(Rand(0, 64))));
			m_lIndices32.push_back(m_lIndices.back());
		}
	}
};

void BM_Usage_ZDK(benchmark::State& _State)
{
	const CUsageScene S;
	NTestSupport::CRenderEnv Env;
	TPtr<CCountingRC> spRC = new CCountingRC;
	spRC->Create(nullptr, nullptr);
	spRC->Geometry_VertexArray(S.m_lV.data(), NUMUSAGEVERTICES, 0);
	std::vector<uint16> lUsed(NUMUSAGEINDICES), lRemapped(NUMUSAGEINDICES);
#ifdef ZDK_HAVE_MESHOPTIMIZER
	std::vector<unsigned int> lPeer(NUMUSAGEVERTICES);
	// The number of distinct vertices the indices refer to, found once outside the timing as the
	// expected value for nUsed.
	const size_t nPeer = meshopt_generateVertexRemap(lPeer.data(), S.m_lIndices32.data(), NUMUSAGEINDICES, S.m_lV.data(),
		NUMUSAGEVERTICES, sizeof(CVec3Dfp32));
#endif
	for (auto _ : _State)
	{
		// Set again on each pass because the call reports through its arguments: nUsed goes in as
		// the size of lUsed and is read afterwards as the count of used vertices.
		const uint16* p = S.m_lIndices.data();
		int nLeft = NUMUSAGEINDICES, nUsed = NUMUSAGEINDICES, nRemapped = NUMUSAGEINDICES;
		spRC->Geometry_BuildVertexUsageAndTriangleList_List(p, nLeft, lUsed.data(), nUsed, lRemapped.data(), nRemapped, 0, 3);
#ifdef ZDK_HAVE_MESHOPTIMIZER
		if (size_t(nUsed) != nPeer)
		{
			_State.SkipWithError("usage and remap disagree on the vertex count");
			return;
		}
#endif
		benchmark::DoNotOptimize(lRemapped.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMUSAGEINDICES);
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_Usage_Meshopt(benchmark::State& _State)
{
	const CUsageScene S;
	std::vector<unsigned int> lRemap(NUMUSAGEVERTICES), lIndices(NUMUSAGEINDICES);
	for (auto _ : _State)
	{
		const size_t n = meshopt_generateVertexRemap(lRemap.data(), S.m_lIndices32.data(), NUMUSAGEINDICES, S.m_lV.data(),
			NUMUSAGEVERTICES, sizeof(CVec3Dfp32));
		// The core's single call yields remapped indices as well as the usage, so this second step
		// belongs in the timing.
		meshopt_remapIndexBuffer(lIndices.data(), S.m_lIndices32.data(), NUMUSAGEINDICES, lRemap.data());
		benchmark::DoNotOptimize(n);
		benchmark::DoNotOptimize(lIndices.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMUSAGEINDICES);
}

#endif

BENCHMARK(BM_Usage_ZDK);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_Usage_Meshopt);
#endif

// Strips of 250 indices: as stream entries for the core, joined by restart indices for
// meshoptimizer.
constexpr int NUMSTRIPS = 256;
constexpr int STRIPLEN = 250;

void BM_StripsToList_ZDK(benchmark::State& _State)
{
	std::vector<uint16> lStream;
	for (int s = 0; s < NUMSTRIPS; s++)
	{
		// The low byte holds the primitive type and the high byte the entry's length in words:
		// this word, the index count and 250 indices make 252. The length must fit 8 bits, which
		// limits a strip in this form to 253 indices.
		lStream.push_back(uint16(CRC_RIP_TRISTRIP | ((STRIPLEN + 2) << 8)));
		lStream.push_back(STRIPLEN);
		for (int i = 0; i < STRIPLEN; i++)
			lStream.push_back(uint16(s * 16 + i));
	}
	NTestSupport::CRenderEnv Env;
	TPtr<CCountingRC> spRC = new CCountingRC;
	spRC->Create(nullptr, nullptr);
	std::vector<uint16> lOut(NUMSTRIPS * 3 * STRIPLEN);
	for (auto _ : _State)
	{
		// Iterator and capacity are made afresh for each pass. Afterwards n is the number of
		// indices written: a strip of 250 gives 248 triangles, or 744 indices.
		CRCPrimStreamIterator It(lStream.data(), int(lStream.size()));
		int n = int(lOut.size());
		spRC->Geometry_BuildTriangleListFromPrimitives(It, lOut.data(), n);
		if (n != NUMSTRIPS * 3 * (STRIPLEN - 2))
		{
			_State.SkipWithError("wrong triangle count");
			return;
		}
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMSTRIPS * STRIPLEN);
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_StripsToList_Meshopt(benchmark::State& _State)
{
	std::vector<unsigned int> lStrip;
	for (int s = 0; s < NUMSTRIPS; s++)
	{
		// The restart index goes between strips only, so none precedes the first.
		if (s)
			lStrip.push_back(~0u);
		for (int i = 0; i < STRIPLEN; i++)
			lStrip.push_back(unsigned(s * 16 + i));
	}
	std::vector<unsigned int> lOut(meshopt_unstripifyBound(lStrip.size()));
	for (auto _ : _State)
	{
		const size_t n = meshopt_unstripify(lOut.data(), lStrip.data(), lStrip.size(), ~0u);
		benchmark::DoNotOptimize(n);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMSTRIPS * STRIPLEN);
}

#endif

BENCHMARK(BM_StripsToList_ZDK);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_StripsToList_Meshopt);
#endif

constexpr int NUMNORMALS = 65536;

// Components lie between 0 and 1, the range meshopt_quantizeUnorm expects. The vectors are not
// normalised, as only the packing matters here.
std::vector<CVec3Dfp32> Normals()
{
	g_Seed = 5;
	std::vector<CVec3Dfp32> l;
	for (int i = 0; i < NUMNORMALS; i++)
		l.emplace_back(Rand(0, 1), Rand(0, 1), Rand(0, 1));
	return l;
}

void BM_PackNormals_ZDK(benchmark::State& _State)
{
	const std::vector<CVec3Dfp32> lV = Normals();
	std::vector<uint32> lOut(NUMNORMALS);
	for (auto _ : _State)
	{
		CRC_VertexFormat::ConvertRegisterFormat(lV.data(), CRC_VREGFMT_V3_F32, 12, nullptr, lOut.data(),
			CRC_VREGFMT_N3_P32, 4, nullptr, NUMNORMALS);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMNORMALS);
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_PackNormals_Meshopt(benchmark::State& _State)
{
	const std::vector<CVec3Dfp32> lV = Normals();
	std::vector<uint32> lOut(NUMNORMALS);
	for (auto _ : _State)
	{
		// Fields start at bits 0, 11 and 22. Ten bits in an 11-bit field, and nine in the last
		// 10-bit one, leave each field's top bit clear: 0.5 becomes 512 in x and y and 256 in z.
		for (int i = 0; i < NUMNORMALS; i++)
			lOut[i] = uint32(meshopt_quantizeUnorm(lV[i].x, 10)) | (uint32(meshopt_quantizeUnorm(lV[i].y, 10)) << 11) |
				(uint32(meshopt_quantizeUnorm(lV[i].z, 9)) << 22);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.SetItemsProcessed(_State.iterations() * NUMNORMALS);
}

#endif

BENCHMARK(BM_PackNormals_ZDK);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_PackNormals_Meshopt);
#endif
} // namespace

ZDK_BENCH_MAIN();
