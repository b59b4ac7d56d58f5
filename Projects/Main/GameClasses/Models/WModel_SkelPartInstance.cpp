// The per-object state of the skeleton particles: joint tree, groups, the packed pool
// and its simulation.
#include "WModel_SkelPartInstance.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "Raster/MWireContainer.h"
#include "WModel_SkelPart.h"
#include "WModel_SkelTest.h"
#include "XRSkeleton.h"

#include <climits>
#include <cmath>
#include <cstring>

// Radii (a, b) of the standard character skeleton's joints, by joint index.
const CVec2Dfp32 g_lSkelPartSections[SKELPART_NUMSECTIONS] = {
	{0, 0}, {6, 4}, {4, 4}, {4, 4}, {6, 4}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {6, 4}, {7, 4}, {0, 0}, {0, 0},
	{4, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 2},
	{2, 2}, {2, 2}, {0, 0}, {0, 0}, {0, 0}, {2, 2}, {2, 2}, {2, 2}, {0, 0}, {0, 0}, {0, 0},
};

namespace
{
// The negated test sends NaN to 0 as well.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

// Truncates into 0.._Max. The limits are tested before the conversion, because converting a
// negative, too large or NaN value to an unsigned integer is undefined; NaN ends as 0.
uint32 LimitU(fp32 _x, uint32 _Max)
{
	if (!(_x > 0.0f))
		return 0;
	if (_x >= fp32(_Max))
		return _Max;
	return uint32(_x);
}

// Positions are stored in 16 bits in steps of 1/256, with 32767 as zero. The added half rounds to
// the nearest step: 1.0 gives 33023.5, stored as 33023, and decodes to 1.0 again. The range is
// about -128 to 128 and values outside it stick to the ends, which is why positions are kept
// relative to a joint or to the reference point.
uint32 EncodePos(fp32 _v) { return LimitU(256.0f * _v + 32767.5f, 65535); }
fp32 DecodePos(uint32 _s) { return (fp32(_s) - 32767.0f) * (1.0f / 256.0f); }
// Velocities have 10 bits in steps of 1/64, with 511 as zero, so they reach from about -7.98 to 8.
uint32 EncodeVel(fp32 _v) { return LimitU(64.0f * _v + 511.5f, 1023); }
fp32 DecodeVel(uint32 _s) { return (fp32(_s) - 511.0f) * (1.0f / 64.0f); }

// Moves a stored coordinate by whole steps without decoding it. A move of 0.01 is 2.56 steps and
// becomes 3, while one below half a step (1/512) changes nothing. A NaN move leaves the coordinate
// alone, and the result stops at the ends of the 16-bit range.
uint32 MoveStored(uint32 _s, fp32 _d)
{
	const fp32 Steps = std::floor(256.0f * _d + 0.5f);
	if (!(Steps == Steps))
		return _s;
	const fp32 v = fp32(_s) + Steps;
	return (v <= 0.0f) ? 0u : ((v >= 65535.0f) ? 65535u : uint32(v));
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

CVec3Dfp32 Transform(const CVec3Dfp32& _p, const CMat4Dfp32& _M)
{
	CVec3Dfp32 r;
	_p.MultiplyMatrix(_M, r);
	return r;
}

// The skeleton's section row of a joint index; (0, 0) outside the table.
CVec2Dfp32 Section(int _iJoint)
{
	return (_iJoint >= 0 && _iJoint < SKELPART_NUMSECTIONS) ? g_lSkelPartSections[_iJoint] : CVec2Dfp32(0, 0);
}

bool IsWhite(char _c) { return _c == ' ' || _c == '\t' || _c == '\r' || _c == '\n'; }
} // namespace

// The pool has to hold what is alive at once, which is rate times life: 250 per second for 1 s
// gives 250 records. The product is truncated, so a fraction above the maximum is not yet a cut; a
// product below 1, or NaN, gives 0. _pbCut may be null.
int SkelPart_Capacity(const CSkeletonParticlesParams& _Params, bool* _pbCut)
{
	const double n = double(_Params.m_SpawnRate) * double(_Params.m_Duration);
	bool bCut = false;
	int Cap = 0;
	if (n >= double(SKELPART_MAXPARTICLES + 1))
	{
		Cap = SKELPART_MAXPARTICLES;
		bCut = true;
	}
	else if (n >= 1.0)
		Cap = int(n);
	if (_pbCut)
		*_pbCut = bCut;
	return Cap;
}

// ---------------------------------------------------------------------------------
// CSkelPartParticle
// ---------------------------------------------------------------------------------
CVec3Dfp32 CSkelPartParticle::GetPos() const
{
	return CVec3Dfp32(DecodePos(m_PosX), DecodePos(m_PosY), DecodePos(m_A & 0xFFFF));
}

// The z coordinate is the low half of m_A. The high half also holds the x velocity and is kept.
void CSkelPartParticle::SetPos(const CVec3Dfp32& _Pos)
{
	m_PosX = uint16(EncodePos(_Pos.k[0]));
	m_PosY = uint16(EncodePos(_Pos.k[1]));
	m_A = (m_A & 0xFFFF0000u) | EncodePos(_Pos.k[2]);
}

void CSkelPartParticle::MovePos(const CVec3Dfp32& _d)
{
	m_PosX = uint16(MoveStored(m_PosX, _d.k[0]));
	m_PosY = uint16(MoveStored(m_PosY, _d.k[1]));
	m_A = (m_A & 0xFFFF0000u) | MoveStored(m_A & 0xFFFF, _d.k[2]);
}

CVec3Dfp32 CSkelPartParticle::GetVelocity() const
{
	return CVec3Dfp32(DecodeVel((m_A >> 16) & 1023), DecodeVel(m_B & 1023), DecodeVel((m_B >> 10) & 1023));
}

// The x velocity takes bits 16 to 25 of m_A; y and z take the low 20 bits of m_B. The masks
// preserve the z position and the life, so the setters can be called in any order.
void CSkelPartParticle::SetVelocity(const CVec3Dfp32& _v)
{
	m_A = (m_A & ~(1023u << 16)) | (EncodeVel(_v.k[0]) << 16);
	m_B = (m_B & 0xFFF00000u) | EncodeVel(_v.k[1]) | (EncodeVel(_v.k[2]) << 10);
}

// The life is the top 12 bits of m_B in steps of 1/256 s, truncated. 1 s is stored as 256, and
// anything above 4095 steps (just under 16 s) is held there.
void CSkelPartParticle::SetLife(fp32 _Seconds)
{
	m_B = (m_B & 0x000FFFFFu) | (LimitU(256.0f * _Seconds, 4095) << 20);
}

// ---------------------------------------------------------------------------------
// CSkelPartRenderContext
// ---------------------------------------------------------------------------------
CSkelPartRenderContext::CSkelPartRenderContext()
	: m_Time(0.0f), m_EndTime(0.0f), m_ModelFade(1.0f), m_ModelColor(1, 1, 1, 1), m_CamFwd(0, 0, 1), m_CamRight(1, 0, 0),
	  m_CamUp(0, 1, 0), m_CamPos(0, 0, 0), m_pInstance(nullptr), m_pWires(nullptr), m_bWiresKnown(false)
{
	for (CVec3Dfp32& r : m_lWorld)
		r = CVec3Dfp32(0, 0, 0);
	std::memset(m_lSeeds, 0, sizeof(m_lSeeds));
	std::memset(m_lbLive, 0, sizeof(m_lbLive));
	m_VBBuilder.Clear();
}

// One context serves all callers and is built on the first call, so its scratch arrays hold good
// only within one pass over one instance.
CSkelPartRenderContext& CSkelPartRenderContext::Get()
{
	static CSkelPartRenderContext s_Context;
	return s_Context;
}

// ---------------------------------------------------------------------------------
// CSkeletonParticlesInstance
// ---------------------------------------------------------------------------------
CSkeletonParticlesInstance::CSkeletonParticlesInstance()
	: m_nGroups(0), m_TotalGroupWeight(0.0f), m_Capacity(0), m_nFree(0), m_nAttached(0), m_nDetached(0),
	  m_LastUpdate(0.0f), m_NextSpawn(0.0f), m_CycleStart(0.0f), m_RefPos(0, 0, 0), m_bRefPos(false), m_MotionDir(0, 0, 1),
	  m_pParams(nullptr), m_pContext(nullptr)
{
	std::memset(m_lGroups, 0, sizeof(m_lGroups));
	m_Tree.m_pPairs = g_lSkelPartSections;
	m_Tree.m_nPairs = SKELPART_NUMSECTIONS;
}

// The refresh hooks do nothing here; the state advances through Initialize,
// BuildJointHierarchyTransform and Update.
void CSkeletonParticlesInstance::Create(CXR_Model*, void*, void*) {}
void CSkeletonParticlesInstance::OnRefresh(void*, void*, int, const CMat4Dfp32*, int, int) {}
bool CSkeletonParticlesInstance::NeedRefresh(CXR_Model*, void*, void*) { return false; }
bool CSkeletonParticlesInstance::OnNoRefresh(CXR_Model*, void*, void*) { return false; }
bool CSkeletonParticlesInstance::IsShareable() { return true; }

TPtr<CXR_ModelInstance> CSkeletonParticlesInstance::Duplicate() const
{
	TPtr<CSkeletonParticlesInstance> spCopy = new CSkeletonParticlesInstance;
	spCopy->CopyFrom(*this);
	return TPtr<CXR_ModelInstance>(spCopy.Get());
}

// Copies the simulation state, with a particle pool of its own. The parameter block is shared by
// pointer and must outlive both instances. Another instance type, or this instance itself, leaves
// everything unchanged.
void CSkeletonParticlesInstance::CopyFrom(const CXR_ModelInstance& _Other)
{
	const CSkeletonParticlesInstance* pOther = dynamic_cast<const CSkeletonParticlesInstance*>(&_Other);
	if (!pOther || pOther == this)
		return;
	const CSkeletonParticlesInstance& O = *pOther;
	// The copies point at this instance's own records.
	m_Tree = O.m_Tree;
	// The plain assignment above copied a pointer into the other instance's joint array, so it is
	// redirected here.
	m_Tree.m_pJoints = m_lJoints;
	for (int i = 0; i < SKELPART_MAXJOINTS; i++)
		m_lJoints[i] = O.m_lJoints[i];
	m_Transforms.m_pSkeletonInst = O.m_Transforms.m_pSkeletonInst;
	m_Transforms.m_pHierarchy = O.m_Transforms.m_pHierarchy ? &m_Tree : nullptr;
	m_Transforms.m_pTransforms = O.m_Transforms.m_pTransforms ? m_lJointTransforms : nullptr;
	for (int i = 0; i < SKELPART_MAXJOINTS; i++)
	{
		m_lJointTransforms[i] = O.m_lJointTransforms[i];
		// The pointer difference is the joint's index in the other array, which picks the same
		// joint in this one.
		if (O.m_lJointTransforms[i].m_pJoint)
			m_lJointTransforms[i].m_pJoint = &m_lJoints[O.m_lJointTransforms[i].m_pJoint - O.m_lJoints];
	}
	std::memcpy(m_lGroups, O.m_lGroups, sizeof(m_lGroups));
	m_nGroups = O.m_nGroups;
	m_TotalGroupWeight = O.m_TotalGroupWeight;
	m_Capacity = O.m_Capacity;
	m_lParticles.reset();
	if (O.m_lParticles && O.m_Capacity > 0)
	{
		m_lParticles.reset(new CSkelPartParticle[size_t(O.m_Capacity)]);
		std::memcpy(m_lParticles.get(), O.m_lParticles.get(), sizeof(CSkelPartParticle) * size_t(O.m_Capacity));
	}
	m_nFree = O.m_nFree;
	m_nAttached = O.m_nAttached;
	m_nDetached = O.m_nDetached;
	m_LastUpdate = O.m_LastUpdate;
	m_NextSpawn = O.m_NextSpawn;
	m_RefPos = O.m_RefPos;
	m_bRefPos = O.m_bRefPos;
	m_pParams = O.m_pParams;
}

bool CSkeletonParticlesInstance::BuildJointHierarchy(CXR_Skeleton* _pSkeleton)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.BuildJointHierarchy", "XR_ENGINE");
	m_Tree.m_pPairs = g_lSkelPartSections;
	m_Tree.m_nPairs = SKELPART_NUMSECTIONS;
	if (m_Tree.Init(_pSkeleton, m_lJoints, SKELPART_MAXJOINTS))
		return true;
	// With a joint count of 0 SpawnParticle returns at once and the joint index tests fail, so
	// nothing reads a half-built tree.
	m_Tree.m_pSkeleton = nullptr;
	m_Tree.m_nJoints = 0;
	return false;
}

// Turns the joint-group text into one group per mask bit: a token with mask 0x5 touches the groups
// of bits 0 and 2. The hierarchy must be built first, because a new group is made only for a bit
// in the root joint's leaf mask. The weights stay 0 until AddWeights runs.
void CSkeletonParticlesInstance::BuildGroups(const char* _pText)
{
	m_nGroups = 0;
	const uint32 RootMask = (m_Tree.m_nJoints > 0) ? uint32(m_lJoints[0].m_LeafMask) : 0;
	const char* pBegin = _pText ? _pText : "";
	const char* pEnd = pBegin + std::strlen(pBegin);
	while (pBegin < pEnd && IsWhite(*pBegin))
		pBegin++;
	while (pEnd > pBegin && IsWhite(pEnd[-1]))
		pEnd--;
	if (pBegin == pEnd)
		return;
	char Tok[256];
	for (const char* p = pBegin;;)
	{
		// Only a blank separates tokens; the other white characters are stripped at the two ends
		// of the text alone.
		const char* pBlank = static_cast<const char*>(std::memchr(p, ' ', size_t(pEnd - p)));
		const char* pTokEnd = pBlank ? pBlank : pEnd;
		size_t n = size_t(pTokEnd - p);
		if (n > sizeof(Tok) - 1)
			n = sizeof(Tok) - 1;
		std::memcpy(Tok, p, n);
		Tok[n] = 0;
		int Lo, Hi;
		uint32 Mask;
		SkelJoint_ParseToken(Tok, Lo, Hi, Mask);
		const uint8 LoDepth = uint8(Lo), HiDepth = uint8(Hi);
		for (int b = 0; b < 32; b++)
		{
			const uint32 Bit = 1u << b;
			if (!(Mask & Bit))
				continue;
			int g = 0;
			while (g < m_nGroups && m_lGroups[g].m_Mask != Bit)
				g++;
			if (g < m_nGroups)
			{
				// A bit that already has a group widens it: depths 2 to 3 joined with 1 to 2
				// become 1 to 3.
				CSkelPartGroup& G = m_lGroups[g];
				G.m_LoDepth = (LoDepth < G.m_LoDepth) ? LoDepth : G.m_LoDepth;
				G.m_HiDepth = (HiDepth > G.m_HiDepth) ? HiDepth : G.m_HiDepth;
			}
			else if ((RootMask & Bit) && m_nGroups < SKELPART_MAXGROUPS)
			{
				CSkelPartGroup& G = m_lGroups[m_nGroups++];
				G.m_LoDepth = LoDepth;
				G.m_HiDepth = HiDepth;
				G.m_Mask = Bit;
				G.m_WeightSum = 0.0f;
				// 255 marks a group without a first joint; SpawnParticle drops a spawn that picks
				// such a group.
				G.m_iFirstJoint = 255;
			}
		}
		if (!pBlank)
			break;
		p = pBlank + 1;
	}
}

// Walks the tree downwards from a joint and adds bone lengths to the groups whose bit and depth
// range match. The joint at the lowest depth becomes the group's starting point and adds no
// length. A joint in two groups counts in both, and in the total too, so the total stays the sum
// of the group weights.
void CSkeletonParticlesInstance::AddWeights(int _iJoint, int _Depth)
{
	const CJoint& J = m_lJoints[_iJoint];
	for (int g = 0; g < m_nGroups; g++)
	{
		CSkelPartGroup& G = m_lGroups[g];
		if (!(uint32(J.m_LeafMask) & G.m_Mask) || _Depth < G.m_LoDepth || _Depth > G.m_HiDepth)
			continue;
		if (_Depth == G.m_LoDepth)
			G.m_iFirstJoint = uint8(_iJoint);
		else
		{
			G.m_WeightSum += J.m_ScaledLength;
			m_TotalGroupWeight += J.m_ScaledLength;
		}
	}
	for (int c = 0; c < J.m_nChildren; c++)
	{
		const int iChild = J.GetChild(c);
		// Children lie in later slots; anything else is not followed.
		if (iChild > _iJoint && iChild < m_Tree.m_nJoints)
			AddWeights(iChild, _Depth + 1);
	}
}

// Readies the instance for its first Update. The order matters: the groups need the root's leaf
// mask from the hierarchy, and the weights need the finished groups. The parameter block is kept
// by pointer, not copied. A null block or a skeleton that yields no hierarchy returns false before
// the pool is touched.
bool CSkeletonParticlesInstance::Initialize(const CSkeletonParticlesParams* _pParams, CXR_Skeleton* _pSkeleton)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.Initialize", "XR_ENGINE");
	if (!_pParams)
		return false;
	m_pParams = _pParams;
	if (!BuildJointHierarchy(_pSkeleton))
		return false;

	m_TotalGroupWeight = 0.0f;
	BuildGroups(_pParams->m_JointGroups);
	AddWeights(0, 0);

	m_Capacity = int16(SkelPart_Capacity(*_pParams));
	// An empty pool stays null, which makes Update return at once.
	m_lParticles.reset(m_Capacity > 0 ? new CSkelPartParticle[size_t(m_Capacity)] : nullptr);
	m_nFree = m_Capacity;
	m_nAttached = 0;
	m_nDetached = 0;
	for (int i = 0; i < m_Capacity; i++)
	{
		CSkelPartParticle& R = m_lParticles[i];
		R.m_PosX = R.m_PosY = 0;
		R.m_A = 0;
		R.m_B = 0;
		R.m_C = 0x3FFFFFFFu; // 1023 in each of the three list fields
		R.SetJoint(SKELPART_DETACHED);
	}
	// The free list is used from its end, so the entries run backwards and record 0 is handed out
	// first.
	for (int i = 0; i < m_Capacity; i++)
		m_lParticles[i].SetEntry(SKELPART_LIST_FREE, m_Capacity - 1 - i);
	m_LastUpdate = 0.0f;
	m_NextSpawn = 0.0f;
	m_CycleStart = 0.0f;
	m_bRefPos = false;
	return true;
}

// Update reads the joint matrices as they stand, so this has to run before it with the current
// pose; otherwise particles are born on, and detach from, old bone positions.
bool CSkeletonParticlesInstance::BuildJointHierarchyTransform(CXR_SkeletonInstance* _pSkeletonInst)
{
	if (!HasSkeleton())
		return false;
	return m_Transforms.Init(&m_Tree, _pSkeletonInst, m_lJointTransforms);
}

// The frame in which attached particles are stored: the parent joint's matrix, or the joint's own
// when it has no usable parent. Spawning, detaching and GetWorldPos must use the same frame, or
// particles would jump.
const CMat4Dfp32& CSkeletonParticlesInstance::GetAttachFrame(int _iJoint) const
{
	const int iParent = m_lJoints[_iJoint].m_iParent;
	return m_lJointTransforms[(iParent != JOINTHIERARCHY_NOPARENT && iParent < m_Tree.m_nJoints) ? iParent : _iJoint].m_Mat;
}

// The three lists live inside the pool itself: slot i carries the i-th entry of each list, which
// has nothing to do with the particle stored in that slot. A record is on one list at a time, so
// the three counts add up to the capacity and the slot written here exists.
void CSkeletonParticlesInstance::ListAppend(int _iList, int16& _nCount, int _iRecord)
{
	m_lParticles[_nCount].SetEntry(_iList, _iRecord);
	_nCount++;
}

// Fills the gap with the last entry, so the order of a list is not kept. The list must not be
// empty.
void CSkeletonParticlesInstance::ListRemove(int _iList, int16& _nCount, int _i)
{
	m_lParticles[_i].SetEntry(_iList, m_lParticles[_nCount - 1].GetEntry(_iList));
	_nCount--;
}

// Advances the effect to _Time: emission cycle, spawning, then detached and attached particles.
// Detached positions are relative to m_RefPos, so the change of the reference point is passed on
// to them. It returns early without parameters or a pool, and for a time that is not finite, which
// would otherwise stay in the clocks.
void CSkeletonParticlesInstance::Update(fp32 _Time, const CVec3Dfp32& _RefPos)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.Update", "XR_ENGINE");
	if (!m_pParams || !m_lParticles || !std::isfinite(_Time))
		return;
	const CSkeletonParticlesParams& P = *m_pParams;
	if (!m_bRefPos)
	{
		m_RefPos = _RefPos;
		m_bRefPos = true;
	}

	// The emission cycle that holds the time (a long jump in one step).
	const fp32 Cycle = P.m_EmitSpan + P.m_EmitPause;
	// With a span of 2 and a pause of 3, a start of 0 and a time of 12, n is 2 and the cycle
	// starts at 10. The loop after it makes up for rounding and stops when the sum no longer grows
	// in single precision.
	if (Cycle > 0.0f && _Time - m_CycleStart > Cycle)
	{
		const double n = std::floor((double(_Time) - double(m_CycleStart)) / double(Cycle));
		m_CycleStart = fp32(double(m_CycleStart) + n * double(Cycle));
		while (_Time - m_CycleStart > Cycle)
		{
			const fp32 Next = m_CycleStart + Cycle;
			if (!(Next > m_CycleStart))
				break;
			m_CycleStart = Next;
		}
	}

	// Spawning at the spawn rate; none for a rate of 0 or below. Spawns more than one
	// particle life before the time would be dead within this update: the clock starts
	// there.
	const fp32 Interval = P.m_SpawnInterval;
	if (Interval > 0.0f)
	{
		if (m_NextSpawn < _Time - P.m_Duration)
			m_NextSpawn = _Time - P.m_Duration;
		// The spawn times left in this update when none of them can spawn, because the
		// pool is full or they lie past this cycle's span, are lost in one step.
		auto SkipPastTime = [&]() {
			// Keeps the rhythm of the spawn clock: from 1.0 with an interval of 0.25 and a time of
			// 1.6, n is 3 and the next spawn is at 1.75. If rounding does not get past the time,
			// the next larger float is used.
			const double n = std::floor((double(_Time) - double(m_NextSpawn)) / double(Interval)) + 1.0;
			const fp32 Next = fp32(double(m_NextSpawn) + n * double(Interval));
			m_NextSpawn = (Next > _Time) ? Next : std::nextafter(_Time, INFINITY);
		};
		while (m_NextSpawn <= _Time)
		{
			// A span of 0 emits without a pause, whatever the pause value is.
			const bool bInSpan = (P.m_EmitSpan == 0.0f || m_NextSpawn - m_CycleStart < P.m_EmitSpan);
			if (m_nFree == 0 || !bInSpan)
			{
				SkipPastTime();
				break;
			}
			SpawnParticle(m_NextSpawn);
			const fp32 Next = m_NextSpawn + Interval;
			// Far from zero a small interval can vanish in the float sum; stepping just past the
			// time lets the loop end.
			m_NextSpawn = (Next > m_NextSpawn) ? Next : std::nextafter(_Time, INFINITY);
		}
	}

	const fp32 dt = _Time - m_LastUpdate;
	m_LastUpdate = _Time;
	const CVec3Dfp32 Delta = _RefPos - m_RefPos;
	// The new reference point is set before both passes because the attached pass stores detaching
	// particles relative to it. The detached pass runs first, so those newcomers are not shifted
	// by the same movement again.
	m_RefPos = _RefPos;
	UpdateDetached(CVec3Dfp32(-Delta.k[0], -Delta.k[1], -Delta.k[2]), dt);
	UpdateAttached(dt);
	const CVec3Dfp32 Up(0, 0, 1);
	// Blends from straight up at rest to the movement itself once it is 0.5 long. A movement of
	// (0.25, 0, 0) gives (0.125, 0, 0.5); the result is not normalized.
	m_MotionDir = Up + (Delta - Up) * Clamp01(2.0f * Delta.Length());
}

// Picks a place along the bones, pushes it out to the limb's surface and moves a record from the
// free list to the attached or detached list. The random draws use the consecutive seeds k0, k0 +
// 1 and k0 + 2, so the same spawn time, record and capacity repeat the same draws.
void CSkeletonParticlesInstance::SpawnParticle(fp32 _SpawnTime)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.SpawnParticle", "XR_ENGINE");
	if (m_nFree == 0 || !m_pParams || m_Tree.m_nJoints == 0)
		return;
	const CSkeletonParticlesParams& P = *m_pParams;
	const int s = m_lParticles[m_nFree - 1].GetEntry(SKELPART_LIST_FREE);

	// The seed: capacity + truncate(10000 ts) + record, in 64 bits wrapped to 32 (only
	// its low bits reach the table).
	const fp32 ts = 10000.0f * _SpawnTime;
	// Converting a float beyond the 64-bit range is undefined, so such times count as 0. For a
	// capacity of 250, a time of 0.5 and record 3 the seed is 250 + 5000 + 3 = 5253.
	const int64 tsi = (std::isfinite(ts) && std::fabs(ts) < 9.0e18f) ? int64(ts) : 0;
	const int32 k0 = int32(uint32(uint64(int64(m_Capacity) + tsi + int64(s))));

	int j;
	fp32 r2;
	if (m_nGroups > 0)
	{
		// Groups are chosen by bone length. With weights 10 and 30 a draw of 0.5 gives r = 20,
		// which passes the first group and leaves 10 in the second. The last group takes whatever
		// rounding leaves over.
		fp32 r = MFloat_GetRand(k0) * m_TotalGroupWeight;
		int g = 0;
		while (g < m_nGroups - 1 && r > m_lGroups[g].m_WeightSum)
		{
			r -= m_lGroups[g].m_WeightSum;
			g++;
		}
		const CSkelPartGroup& G = m_lGroups[g];
		// A group whose limb never reaches its lowest depth has no joint to emit from:
		// the spawn is lost.
		if (G.m_iFirstJoint >= m_Tree.m_nJoints)
			return;
		// r2 is a distance along the limb, counted from below the first joint, whose own length is
		// skipped just as in AddWeights. With following lengths 4 and 6, r2 = 7 passes the 4 and
		// stops 3 into the second bone, so f is 0.5.
		r2 = MFloat_GetRand(k0 + 1) * G.m_WeightSum;
		j = G.m_iFirstJoint;
		for (;;)
		{
			const CJoint& J = m_lJoints[j];
			int iNext = -1;
			for (int c = 0; c < J.m_nChildren; c++)
			{
				const int iChild = J.GetChild(c);
				if (iChild > j && iChild < m_Tree.m_nJoints && (uint32(m_lJoints[iChild].m_LeafMask) & G.m_Mask))
				{
					iNext = iChild;
					break;
				}
			}
			if (iNext < 0)
				break;
			if (j != G.m_iFirstJoint)
				r2 -= J.m_ScaledLength;
			j = iNext;
			if (r2 <= m_lJoints[j].m_ScaledLength)
				break;
		}
	}
	else
	{
		// Without groups each joint is equally likely, whatever its length; the limit below
		// catches a draw that rounds up to the joint count.
		j = int(fp32(m_Tree.m_nJoints) * MFloat_GetRand(k0));
		if (j > m_Tree.m_nJoints - 1)
			j = m_Tree.m_nJoints - 1;
		r2 = MFloat_GetRand(k0 + 1) * m_lJoints[j].m_ScaledLength;
	}

	const CJoint& J = m_lJoints[j];
	const CJointTransform& T = m_lJointTransforms[j];
	// The distance becomes a fraction of the scaled length and is then applied to the length in
	// the current transform. A bone of length 0 emits from its joint.
	const fp32 f = (J.m_ScaledLength != 0.0f) ? r2 / J.m_ScaledLength : 0.0f;
	const CVec3Dfp32 p0 = T.m_Mat.GetRow(3) + T.m_Dir * (f * T.m_Length);
	CVec3Dfp32 p = p0;
	if (P.m_BoneRadiusScale > 0.0f)
	{
		// A 16-bit angle: the high byte picks the sine table entry and the low byte blends to the
		// next one. The cosine is read 64 entries further on, a quarter of the 256-entry turn. The
		// masks wrap both ends.
		const int32 i = int32(MFloat_GetRand(k0 + 2) * 65536.0f) & 0xFFFF;
		const int n = i >> 8;
		const fp32 q = fp32(i & 255) / 256.0f;
		fp32* pSin = nullptr;
		MFloat_GetSineTable(pSin);
		const fp32 Sin = pSin[n & 255] + (pSin[(n + 1) & 255] - pSin[n & 255]) * q;
		const fp32 Cos = pSin[(n + 64) & 255] + (pSin[(n + 65) & 255] - pSin[(n + 64) & 255]) * q;
		// Both axes stand at right angles to the bone, so the particle lands on an ellipse around
		// it.
		const CVec3Dfp32 c = Cross(T.m_Mat.GetRow(1), T.m_Dir);
		const CVec3Dfp32 e = Cross(c, T.m_Dir);
		const int iParent = (J.m_iParent != JOINTHIERARCHY_NOPARENT) ? J.m_iParent : -1;
		const CVec2Dfp32 Sj = Section(j), Sp = Section(iParent);
		// The radii go from the joint's own at f = 0 to its parent's at f = 1: own 4, parent 6 and
		// f = 0.25 give 4.5. A joint without a parent blends towards 0.
		const fp32 ra = Sp.k[0] + (Sj.k[0] - Sp.k[0]) * (1.0f - f);
		const fp32 rb = Sp.k[1] + (Sj.k[1] - Sp.k[1]) * (1.0f - f);
		p = p0 + e * (P.m_BoneRadiusScale * rb * Cos) + c * (P.m_BoneRadiusScale * ra * Sin);
	}
	CSkelPartRenderContext& C = Context();
	if (C.m_pWires)
		C.m_pWires->RenderWire(p0, p, CPixel32(0xFF0000FFu), 1.0f, true);

	// The record is taken off the free list only now, after the last early return, so a lost spawn
	// costs no record. Its index was read into s before.
	m_nFree--;
	CSkelPartParticle& R = m_lParticles[s];
	if (P.m_AttachDuration > 0.0f)
	{
		CMat4Dfp32 Inv;
		GetAttachFrame(j).Inverse(Inv);
		R.SetPos(Transform(p, Inv));
		ListAppend(SKELPART_LIST_ATTACHED, m_nAttached, s);
		R.SetJoint(j);
	}
	else
	{
		R.SetPos(p - m_RefPos);
		ListAppend(SKELPART_LIST_DETACHED, m_nDetached, s);
		R.SetJoint(SKELPART_DETACHED);
	}
	R.SetVelocity(P.m_Velocity);
	R.SetLife(P.m_Duration);
}

void CSkeletonParticlesInstance::UpdateAttached(fp32 _dt)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.UpdateAttached", "XR_ENGINE");
	const CSkeletonParticlesParams& P = *m_pParams;
	{
		MRTC_ProfileScope Scope2("UpdateAttached.DecreaseLifeTimeAndDeactivate", "XR_ENGINE");
		for (int i = 0; i < m_nAttached; i++)
		{
			const int s = ListEntry(SKELPART_LIST_ATTACHED, i);
			CSkelPartParticle& R = m_lParticles[s];
			const fp32 Life = R.GetLife();
			if (!(Life > 0.0f))
				continue;
			const fp32 NewLife = Life - 0.98f * _dt;
			R.SetLife((NewLife > 0.0f) ? NewLife : 0.0f);
			// Tests the stored bits and not NewLife, because a remainder below 1/256 s is already
			// stored as 0.
			if ((R.m_B >> 20) == 0)
			{
				ListRemove(SKELPART_LIST_ATTACHED, m_nAttached, i);
				ListAppend(SKELPART_LIST_FREE, m_nFree, s);
			}
		}
	}
	{
		MRTC_ProfileScope Scope2("UpdateAttached.Detach", "XR_ENGINE");
		for (int i = 0; i < m_nAttached; i++)
		{
			const int s = ListEntry(SKELPART_LIST_ATTACHED, i);
			CSkelPartParticle& R = m_lParticles[s];
			// The age comes from the remaining life, so no separate clock is stored. With a life
			// of 1 s and an attach time of 0.5 s a particle lets go once less than 0.5 s remains.
			if (!(P.m_Duration - R.GetLife() > P.m_AttachDuration))
				continue;
			const int iJoint = R.GetJoint();
			// The position is taken through the joint's frame into the world and then made
			// relative to the reference point, so the particle stays where it was at the moment it
			// lets go.
			const CVec3Dfp32 World =
				(iJoint < m_Tree.m_nJoints) ? Transform(R.GetPos(), GetAttachFrame(iJoint)) : R.GetPos() + m_RefPos;
			R.SetPos(World - m_RefPos);
			R.SetJoint(SKELPART_DETACHED);
			ListRemove(SKELPART_LIST_ATTACHED, m_nAttached, i);
			ListAppend(SKELPART_LIST_DETACHED, m_nDetached, s);
		}
	}
}

void CSkeletonParticlesInstance::UpdateDetached(const CVec3Dfp32& _Offset, fp32 _dt)
{
	MRTC_ProfileScope Scope("CXR_Model_SkelPart::Instance.UpdateDetached", "XR_ENGINE");
	const CSkeletonParticlesParams& P = *m_pParams;
	CSkelPartRenderContext& C = Context();
	{
		MRTC_ProfileScope Scope2("UpdateDetached.DecreaseLifeTimeAndDeactivate", "XR_ENGINE");
		for (int i = 0; i < m_nDetached; i++)
		{
			const int s = ListEntry(SKELPART_LIST_DETACHED, i);
			CSkelPartParticle& R = m_lParticles[s];
			const fp32 Life = R.GetLife();
			if (!(Life > 0.0f))
				continue;
			const fp32 NewLife = Life - 0.98f * _dt;
			R.SetLife((NewLife > 0.0f) ? NewLife : 0.0f);
			if ((R.m_B >> 20) == 0)
			{
				ListRemove(SKELPART_LIST_DETACHED, m_nDetached, i);
				ListAppend(SKELPART_LIST_FREE, m_nFree, s);
			}
		}
	}
	// The indices are collected after the removals and the list does not change below, so the
	// passes can share them.
	const int n = m_nDetached;
	int32* piRec = C.m_liTemp;
	{
		MRTC_ProfileScope Scope2("UpdateDetached.CacheParticle", "XR_ENGINE");
		for (int i = 0; i < n; i++)
			piRec[i] = ListEntry(SKELPART_LIST_DETACHED, i);
	}
	// _Offset is the reference point's movement, negated. Applied in full it holds a particle
	// still in the world; left out, as with a drag of 1 or more, it lets the particle ride along
	// with the reference point.
	if (P.m_DetachDrag < 1.0f)
	{
		if (P.m_DetachDrag == 0.0f && P.m_DragFalloff == 0.0f)
		{
			MRTC_ProfileScope Scope2("UpdateDetached.FullDrag", "XR_ENGINE");
			for (int i = 0; i < n; i++)
				m_lParticles[piRec[i]].MovePos(_Offset);
		}
		else
		{
			MRTC_ProfileScope Scope2("UpdateDetached.DetachDrag", "XR_ENGINE");
			const fp32 E = P.m_Duration - P.m_AttachDuration;
			// Three blends shape how drag fades over the detached life. Up to a falloff of 0.5 the
			// curve goes from constant to linear, up to 0.8 to the square, and up to 1 to the
			// fourth power. Halfway through, a falloff of 0.5 leaves 0.5 of the drag and a falloff
			// of 1 leaves 0.0625.
			const fp32 s1 = Clamp01(2.0f * P.m_DragFalloff);
			const fp32 s2 = Clamp01((P.m_DragFalloff - 0.5f) * 3.3333333f);
			const fp32 s3 = Clamp01((P.m_DragFalloff - 0.8f) * 5.0f);
			for (int i = 0; i < n; i++)
			{
				CSkelPartParticle& R = m_lParticles[piRec[i]];
				// The elapsed share of the detached life, 0 on letting go and 1 at the end; the
				// next line turns it into the remaining share. Without any detached time the drag
				// stays full.
				fp32 A = (E > 0.0f) ? Clamp01((E - R.GetLife()) / E) : 0.0f;
				A = 1.0f - A;
				A = 1.0f + s1 * (A - 1.0f);
				A = A + s2 * (A * A - A);
				A = A + s3 * (A * A - A);
				// With a drag of 0.25 at full strength and a movement of 10, the stored position
				// shifts back by 7.5, so the particle follows by 2.5.
				const fp32 w = 1.0f - P.m_DetachDrag * A;
				R.MovePos(_Offset * w);
			}
		}
	}
	{
		MRTC_ProfileScope Scope2("UpdateDetached.ApplyVelo", "XR_ENGINE");
		for (int i = 0; i < n; i++)
		{
			CSkelPartParticle& R = m_lParticles[piRec[i]];
			R.MovePos(R.GetVelocity() * _dt);
		}
	}
	if (P.m_Acceleration.k[0] != 0.0f || P.m_Acceleration.k[1] != 0.0f || P.m_Acceleration.k[2] != 0.0f)
	{
		MRTC_ProfileScope Scope2("UpdateDetached.ApplyAcceleration", "XR_ENGINE");
		// Velocity changes after the move, so it shows in the next update. The stored range caps
		// it at 8: the default upward 20 gets there in about 0.4 s. A change below 1/128 per
		// update is lost in the rounding.
		const CVec3Dfp32 dv = P.m_Acceleration * _dt;
		for (int i = 0; i < n; i++)
		{
			CSkelPartParticle& R = m_lParticles[piRec[i]];
			R.SetVelocity(R.GetVelocity() + dv);
		}
	}
}

// Searches both lists, because the stored position means different things in each: joint space
// when attached, relative to the reference point when detached. A record on neither list gives the
// reference point.
CVec3Dfp32 CSkeletonParticlesInstance::GetWorldPos(int _iRecord) const
{
	for (int i = 0; i < m_nAttached; i++)
		if (ListEntry(SKELPART_LIST_ATTACHED, i) == _iRecord)
		{
			const CSkelPartParticle& R = m_lParticles[_iRecord];
			const int iJoint = R.GetJoint();
			return (iJoint < m_Tree.m_nJoints) ? Transform(R.GetPos(), GetAttachFrame(iJoint)) : m_RefPos;
		}
	for (int i = 0; i < m_nDetached; i++)
		if (ListEntry(SKELPART_LIST_DETACHED, i) == _iRecord)
			return m_lParticles[_iRecord].GetPos() + m_RefPos;
	return m_RefPos;
}
