// Keyframe-path evaluation speed: CWO_PosHistory::GetMatrix, linear and spline, on
// plain (format 1000) and packed (format 1001) keys, and GetCachedMatrix, against the
// same keys evaluated with glm: the segment found by std::upper_bound over the key
// times, glm::mix of the quaternions and of the positions (linear), glm::hermite of
// the positions with the same tangents and glm::mix of the quaternions (spline), and
// for the cache glm::quat_cast of two cached matrices. Every side evaluates the same 64
// times spread over the path and must agree with the history before it is timed.
#include "WObj_PosHistory.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace
{
constexpr int NUMKEYS = 24;
constexpr int NUMTIMES = 64;
constexpr int NUMCACHE = 256;

struct CPath
{
	std::vector<fp32> m_lTimes;
	std::vector<CVec3Dfp32> m_lPos;
	std::vector<CQuatfp32> m_lRot;
	std::vector<uint8> m_Plain, m_Packed;
	std::vector<fp32> m_lEvalTimes;
};

void U32(std::vector<uint8>& _b, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_b.push_back(uint8(_v >> (8 * i)));
}
void PlainKey(std::vector<uint8>& _b, const CPath& _p, int _i)
{
	const CVec3Dfp32& v = _p.m_lPos[_i];
	const CQuatfp32& q = _p.m_lRot[_i];
	for (fp32 f : {_p.m_lTimes[_i], v.x, v.y, v.z, q.x, q.y, q.z, q.w})
		U32(_b, std::bit_cast<uint32>(f));
}

// A winding path: keys 0.5 s apart (times on the packed 0.05 s grid), positions and a
// turn about a tilted axis that change smoothly. The packed keys are decoded back into
// the key lists, so every side evaluates exactly the same values.
const CPath& Path()
{
	static CPath s_Path = [] {
		CPath p;
		for (int i = 0; i < NUMKEYS; i++)
		{
			p.m_lTimes.push_back(0.5f * fp32(i));
			p.m_lPos.push_back(CVec3Dfp32(100.0f * std::sin(0.3f * i), 40.0f * i, 8.0f * std::cos(0.7f * i)));
			CQuatfp32 q;
			q.Create(CVec3Dfp32(0.3f, 0.2f, 1.0f), 0.01f * fp32(i));
			p.m_lRot.push_back(q);
		}
		for (int i = 1; i < NUMKEYS - 1; i++)
		{
			uint8 k[16];
			PackKey(p.m_lTimes[i], p.m_lPos[i], p.m_lRot[i], k);
			p.m_lTimes[i] = UnpackTime(k);
			p.m_lPos[i] = UnpackPosition(k);
			p.m_lRot[i] = UnpackRotation(k);
		}
		U32(p.m_Plain, 1000);
		U32(p.m_Plain, 1);
		U32(p.m_Plain, NUMKEYS);
		for (int i = 0; i < NUMKEYS; i++)
			PlainKey(p.m_Plain, p, i);
		U32(p.m_Packed, 1001);
		U32(p.m_Packed, 1);
		U32(p.m_Packed, NUMKEYS);
		PlainKey(p.m_Packed, p, 0);
		PlainKey(p.m_Packed, p, NUMKEYS - 1);
		for (int i = 1; i < NUMKEYS - 1; i++)
		{
			uint8 k[16];
			PackKey(p.m_lTimes[i], p.m_lPos[i], p.m_lRot[i], k);
			p.m_Packed.insert(p.m_Packed.end(), k, k + 16);
		}
		const fp32 D = p.m_lTimes.back();
		for (int i = 0; i < NUMTIMES; i++)
			p.m_lEvalTimes.push_back(D * (fp32(i) + 0.37f) / fp32(NUMTIMES));
		return p;
	}();
	return s_Path;
}

CWO_PosHistory* History(bool _bPacked)
{
	static CWO_PosHistory s_lHistory[2];
	CWO_PosHistory& h = s_lHistory[_bPacked ? 1 : 0];
	if (!h.IsValid())
	{
		const std::vector<uint8>& b = _bPacked ? Path().m_Packed : Path().m_Plain;
		CMat4Dfp32 Base;
		Base.Unit();
		h.LoadPath(b.data(), int(b.size()), Base);
		h.GenerateCache(fp32(NUMCACHE));
	}
	return &h;
}

#ifdef ZDK_HAVE_GLM
// The glm side: the same keys as glm types.
struct CGlmPath
{
	std::vector<float> m_lTimes;
	std::vector<glm::vec3> m_lPos;
	std::vector<glm::quat> m_lRot;
	std::vector<glm::mat4> m_lCache;
};

glm::mat4 Placement(const glm::quat& _q, const glm::vec3& _p)
{
	glm::mat4 M = glm::mat4_cast(_q);
	M[3] = glm::vec4(_p, 1.0f);
	return M;
}

// The history's placement as a glm matrix: the history's rotation element (r, c) is
// glm's row r of column c, its translation row glm's column 3.
glm::mat4 ToGlm(const CMat4Dfp32& _M)
{
	glm::mat4 G(1.0f);
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			G[c][r] = _M.k[r][c];
	G[3] = glm::vec4(_M.k[3][0], _M.k[3][1], _M.k[3][2], 1.0f);
	return G;
}

const CGlmPath& GlmPath()
{
	static CGlmPath s_Path = [] {
		CGlmPath g;
		const CPath& p = Path();
		for (int i = 0; i < NUMKEYS; i++)
		{
			g.m_lTimes.push_back(p.m_lTimes[i]);
			g.m_lPos.push_back(glm::vec3(p.m_lPos[i].x, p.m_lPos[i].y, p.m_lPos[i].z));
			g.m_lRot.push_back(glm::quat(p.m_lRot[i].w, p.m_lRot[i].x, p.m_lRot[i].y, p.m_lRot[i].z));
		}
		// The history's cache as glm matrices.
		const CWO_PosHistory* h = History(false);
		for (int i = 0; i < NUMCACHE; i++)
			g.m_lCache.push_back(ToGlm(h->m_lCache[0][i]));
		return g;
	}();
	return s_Path;
}

inline int GlmSegment(const CGlmPath& _g, float _t)
{
	int j = int(std::upper_bound(_g.m_lTimes.begin(), _g.m_lTimes.end(), _t) - _g.m_lTimes.begin()) - 1;
	return std::clamp(j, 0, int(_g.m_lTimes.size()) - 2);
}

inline glm::mat4 GlmLinear(const CGlmPath& _g, float _t)
{
	const int j = GlmSegment(_g, _t);
	const float f = (_t - _g.m_lTimes[j]) / (_g.m_lTimes[j + 1] - _g.m_lTimes[j]);
	return Placement(glm::mix(_g.m_lRot[j], _g.m_lRot[j + 1], f), glm::mix(_g.m_lPos[j], _g.m_lPos[j + 1], f));
}

inline glm::mat4 GlmSpline(const CGlmPath& _g, float _t)
{
	const int n = int(_g.m_lTimes.size());
	const int j = GlmSegment(_g, _t);
	const int a = std::max(j - 1, 0), b = j + 1, e = std::min(j + 2, n - 1);
	const float da = std::max(a == j ? _g.m_lTimes[1] - _g.m_lTimes[0] : _g.m_lTimes[j] - _g.m_lTimes[a], 0.0001f);
	const float dj = _g.m_lTimes[b] - _g.m_lTimes[j];
	const float db = std::max(e == b ? dj : _g.m_lTimes[e] - _g.m_lTimes[b], 0.0001f);
	const float f = (_t - _g.m_lTimes[j]) / dj;
	const glm::vec3 &p0 = _g.m_lPos[a], &p1 = _g.m_lPos[j], &p2 = _g.m_lPos[b], &p3 = _g.m_lPos[e];
	const glm::vec3 T1 = 0.5f * (p2 - p1) + 0.5f * (dj / da) * (p1 - p0);
	const glm::vec3 T2 = 0.5f * (p2 - p1) + 0.5f * (dj / db) * (p3 - p2);
	return Placement(glm::mix(_g.m_lRot[j], _g.m_lRot[b], f), glm::hermite(p1, T1, p2, T2, f));
}

inline glm::mat4 GlmCached(const CGlmPath& _g, float _t)
{
	const int m = int(_g.m_lCache.size());
	const float x = _t / (_g.m_lTimes.back() / float(m));
	const int i0 = std::min(int(x), m - 1), i1 = std::min(i0 + 1, m - 1);
	const float w = x - float(i0);
	const glm::mat4 &M0 = _g.m_lCache[i0], &M1 = _g.m_lCache[i1];
	return Placement(glm::mix(glm::quat_cast(M0), glm::quat_cast(M1), w), glm::mix(glm::vec3(M0[3]), glm::vec3(M1[3]), w));
}
#endif

enum
{
	MODE_LINEAR,
	MODE_SPLINE,
	MODE_CACHED,
};

#ifdef ZDK_HAVE_GLM
glm::mat4 GlmEval(int _Mode, float _t)
{
	const CGlmPath& g = GlmPath();
	return _Mode == MODE_LINEAR ? GlmLinear(g, _t) : _Mode == MODE_SPLINE ? GlmSpline(g, _t) : GlmCached(g, _t);
}

// The two sides agree: translations closely, rotations within what a spherical blend
// and a normalised linear one (or the history's quaternion curve) differ by between
// keys this close.
bool Agree(int _Mode, bool _bPacked)
{
	const CWO_PosHistory* h = History(_bPacked);
	for (fp32 t : Path().m_lEvalTimes)
	{
		CMat4Dfp32 M;
		bool bOk = _Mode == MODE_CACHED ? h->GetCachedMatrix(0, t, M) : h->GetMatrix(0, t, false, _Mode, M);
		if (!bOk)
			return false;
		const glm::mat4 G = GlmEval(_Mode, t), H = ToGlm(M);
		for (int c = 0; c < 4; c++)
			for (int r = 0; r < 4; r++)
				if (std::fabs(H[c][r] - G[c][r]) > (c == 3 ? 1e-2f : _Mode == MODE_SPLINE ? 1e-2f : 1e-3f))
					return false;
	}
	return true;
}
#endif

void BM_Eval(benchmark::State& _State, int _Mode, bool _bPacked)
{
#ifdef ZDK_HAVE_GLM
	if (!Agree(_Mode, _bPacked))
	{
		_State.SkipWithError("the history and glm disagree");
		return;
	}
#endif
	const CWO_PosHistory* h = History(_bPacked);
	const std::vector<fp32>& lTimes = Path().m_lEvalTimes;
	CMat4Dfp32 M;
	for (auto _ : _State)
		for (fp32 t : lTimes)
		{
			if (_Mode == MODE_CACHED)
				h->GetCachedMatrix(0, t, M);
			else
				h->GetMatrix(0, t, false, _Mode, M);
			benchmark::DoNotOptimize(M);
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMTIMES);
}

#ifdef ZDK_HAVE_GLM
void BM_Eval_glm(benchmark::State& _State, int _Mode)
{
	if (!Agree(_Mode, false))
	{
		_State.SkipWithError("the history and glm disagree");
		return;
	}
	const CGlmPath& g = GlmPath();
	const std::vector<fp32>& lTimes = Path().m_lEvalTimes;
	for (auto _ : _State)
		for (fp32 t : lTimes)
		{
			glm::mat4 G = _Mode == MODE_LINEAR ? GlmLinear(g, t) : _Mode == MODE_SPLINE ? GlmSpline(g, t) : GlmCached(g, t);
			benchmark::DoNotOptimize(G);
		}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMTIMES);
}
#endif

BENCHMARK_CAPTURE(BM_Eval, Linear_Plain, MODE_LINEAR, false);
BENCHMARK_CAPTURE(BM_Eval, Linear_Packed, MODE_LINEAR, true);
#ifdef ZDK_HAVE_GLM
BENCHMARK_CAPTURE(BM_Eval_glm, Linear, MODE_LINEAR);
#endif
BENCHMARK_CAPTURE(BM_Eval, Spline_Plain, MODE_SPLINE, false);
BENCHMARK_CAPTURE(BM_Eval, Spline_Packed, MODE_SPLINE, true);
#ifdef ZDK_HAVE_GLM
BENCHMARK_CAPTURE(BM_Eval_glm, Spline, MODE_SPLINE);
#endif
BENCHMARK_CAPTURE(BM_Eval, Cached, MODE_CACHED, false);
#ifdef ZDK_HAVE_GLM
BENCHMARK_CAPTURE(BM_Eval_glm, Cached, MODE_CACHED);
#endif
} // namespace

ZDK_BENCH_MAIN();
