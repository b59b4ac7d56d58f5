/*
 * Simulates the particles and keeps their packed storage. Each frame render calls update, which
 * spawns from the emitters, advances modifiers and emitters, then integrates, ages and collides
 * each live particle before the renderer draws. Positions and velocities are 16-bit values
 * relative to two bounding spaces shared by the whole system; a value outside makes the system
 * grow the space and repack the live particles, reached through the static m_pCurrent. The two
 * concrete systems differ in their ring buffers and in how init fills them. Flags, emitters and,
 * for the mesh system, a loaded renderer must be in place before init.
 */
#include "VavSystem.h"
#include "VavConvert.h"
#include "VavEmitters.h"
#include "VavModifiers.h"
#include "VavRenderers.h"
#include "VavMesh.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"

#include <cmath>
#include <cstring>

namespace vav
{

// The system whose spaces the particle setters may grow. initBase, render and update set it, so
// particles must only be stepped while their own system is current; otherwise another system's
// space would be grown and used for packing.
CVavSystem* CVavSystem::m_pCurrent = nullptr;

namespace
{
void Warn(const CStr& _Text)
{
	ConsoleWrite(CStr("\xA7" "cf80WARNING: VAV: ") + _Text);
}

// A space's bounds as init takes them: each within +-VAV_SPACE_LIMIT and the minimum
// at or below 0, the maximum at or above, so the growth rule holds from the start.
void InitBounds(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, fp32 _lMin[3], fp32 _lMax[3])
{
	for (int i = 0; i < 3; i++)
	{
		// A minimum of 5 becomes 0 and a maximum of -3 becomes 0. NaN fails both comparisons and
		// also gives 0.
		const fp32 a = _Min.k[i], b = _Max.k[i];
		_lMin[i] = (a < 0.0f) ? ((a < -VAV_SPACE_LIMIT) ? -VAV_SPACE_LIMIT : a) : 0.0f;
		_lMax[i] = (b > 0.0f) ? ((b > VAV_SPACE_LIMIT) ? VAV_SPACE_LIMIT : b) : 0.0f;
	}
}

void LimitBounds(CFixedSpace& _Space)
{
	for (int i = 0; i < 3; i++)
	{
		if (_Space.m_Min[i] < -VAV_SPACE_LIMIT)
			_Space.m_Min[i] = -VAV_SPACE_LIMIT;
		if (_Space.m_Max[i] > VAV_SPACE_LIMIT)
			_Space.m_Max[i] = VAV_SPACE_LIMIT;
	}
}

inline void Unpack(const uint16 _Packed[3], const CFixedSpace& _Space, CVec3Dfp32& _Out)
{
	_Space.unpack(_Packed, _Out.k);
}

// Packs a value that lies outside _Space after the current system grew the matching
// space (or without a current system): into that space, held at its bounds.
inline void PackInto(const CVec3Dfp32& _Value, const CFixedSpace& _Space, uint16 _Out[3])
{
	fp32 v[3] = {_Value.x, _Value.y, _Value.z};
	_Space.clampInside(v);
	_Space.pack(v, _Out);
}
} // namespace

// ---------------------------------------------------------------------------------
// Particles
// ---------------------------------------------------------------------------------

void CVavParticle::getRetainedPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const
{
	// A plain particle stores no retained position and answers with its current one; the setter
	// below accordingly drops its value.
	Unpack(m_Pos, _Space, _Out);
}

void CVavParticle::setRetainedPosition(const CVec3Dfp32& _Pos, const CFixedSpace& _Space)
{
	(void)_Pos;
	(void)_Space;
}

void CVavParticleRetained::getRetainedPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const
{
	Unpack(m_Retained, _Space, _Out);
}

void CVavParticleRetained::setRetainedPosition(const CVec3Dfp32& _Pos, const CFixedSpace& _Space)
{
	if (!IsFinite3(_Pos.x, _Pos.y, _Pos.z))
		return;
	// Unlike setPosition this never grows the space: a retained position outside the bounds is
	// held at them.
	PackInto(_Pos, _Space, m_Retained);
}

void CVavParticle::getPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const
{
	Unpack(m_Pos, _Space, _Out);
}

void CVavParticle::getVelocity(CVec3Dfp32& _Out, const CFixedSpace& _Space) const
{
	Unpack(m_Vel, _Space, _Out);
}

// Ignores non-finite values, which keeps the old position. If the value lies outside _Space, the
// current system grows first and the value is packed into the new space, because the reference
// frame of every packed position has changed by then. Without a current system it is clamped to
// _Space.
void CVavParticle::setPosition(const CVec3Dfp32& _Value, const CFixedSpace& _Space)
{
	if (!IsFinite3(_Value.x, _Value.y, _Value.z))
		return;
	const CFixedSpace* pSpace = &_Space;
	if (_Space.isOutside(_Value.k) && CVavSystem::m_pCurrent)
	{
		CVavSystem::m_pCurrent->growPositionSpace(_Value);
		pSpace = &CVavSystem::m_pCurrent->getPositionSpace();
	}
	PackInto(_Value, *pSpace, m_Pos);
}

// Follows the same steps as setPosition, on the velocity space.
void CVavParticle::setVelocity(const CVec3Dfp32& _Value, const CFixedSpace& _Space)
{
	if (!IsFinite3(_Value.x, _Value.y, _Value.z))
		return;
	const CFixedSpace* pSpace = &_Space;
	if (_Space.isOutside(_Value.k) && CVavSystem::m_pCurrent)
	{
		CVavSystem::m_pCurrent->growVelocitySpace(_Value);
		pSpace = &CVavSystem::m_pCurrent->getVelocitySpace();
	}
	PackInto(_Value, *pSpace, m_Vel);
}

// Ages are 8.8 fixed point: 1.5 is stored as 384, and anything from 256 up is held at 65535, just
// under 256.
void CVavParticle::setAge(fp32 _Age)
{
	m_Age = uint16(TruncClamp(fp64(_Age) * 256.0, 0, 65535));
}

// Takes internal time units, unlike set, which converts from the template's lifetime.
void CVavParticle::setLife(fp32 _Life)
{
	m_Life = uint16(TruncClamp(fp64(_Life) * 256.0, 0, 65535));
}

void CVavParticle::set(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Vel, fp32 _Lifetime)
{
	MSCOPE(CVavParticle::set, VAV);
	CVavSystem* pSys = CVavSystem::m_pCurrent;
	if (!pSys)
		return;
	setPosition(_Pos, pSys->getPositionSpace());
	setVelocity(_Vel, pSys->getVelocitySpace());
	// Comes after setPosition, which may have grown the space: the retained setter only clamps, so
	// an earlier call could cut off a position that fits after the growth.
	setRetainedPosition(_Pos, pSys->getPositionSpace());
	// A life beyond the 8.8 field's range is held at its largest value.
	m_Life = uint16(TruncClamp(fp64(_Lifetime) * 5120.0, 0, 65535));
	m_Age = 0;
	m_Alive = 1;
}

void CVavParticle::age(fp32 _T)
{
	MSCOPE(CVavParticle::age, VAV);
	const fp32 a = fp32(m_Age) * (1.0f / 256.0f) + _T;
	// A particle whose age exactly equals its life survives this step; only going beyond ends it.
	if (a > fp32(m_Life) * (1.0f / 256.0f))
	{
		m_Alive = 0;
		m_Age = 256;
		return;
	}
	// The age is at most the life here, so for forward time steps the product stays within 65535
	// and does not wrap.
	m_Age = TruncWrap16(fp64(a) * 256.0);
}

// Gives the share of life used up, for the size and colour curves: age 15 of life 60 is 0.25. The
// result is held in 0..1, so a zero life with a positive age reads as the curve's end.
fp32 CVavParticle::getLifeDelta() const
{
	MSCOPE(CVavParticle::getLifeDelta, VAV);
	const fp32 d = (fp32(m_Age) * (1.0f / 256.0f)) / (fp32(m_Life) * (1.0f / 256.0f));
	// A life of 0 gives 0/0 (NaN) before the first ageing: read as the curve's start.
	if (!(d >= 0.0f))
		return 0.0f;
	return (d > 1.0f) ? 1.0f : d;
}

void CVavParticle::integrateEuler(const CVec3Dfp32& _Force, fp32 _T, fp32 _InvMass)
{
	MSCOPE(CVavParticle::integrateEuler, VAV);
	CVavSystem* pSys = CVavSystem::m_pCurrent;
	if (!pSys)
		return;
	CVec3Dfp32 v;
	getVelocity(v, pSys->getVelocitySpace());
	const CVec3Dfp32 v2 = v + _Force * (_T * _InvMass);
	setVelocity(v2, pSys->getVelocitySpace());
	CVec3Dfp32 p;
	getPosition(p, pSys->getPositionSpace());
	// The position advances with the new velocity, not the old one. It uses v2 as calculated,
	// before packing rounds it. The space is fetched again for each call because a setter may have
	// replaced its contents.
	setPosition(p + v2 * _T, pSys->getPositionSpace());
}

// ---------------------------------------------------------------------------------
// Collision
// ---------------------------------------------------------------------------------

bool CVavCollisionPrim::contains(const CVec3Dfp32& _Point) const
{
	(void)_Point;
	// The base primitive contains no point, so collide passes over it without asking for an
	// intersection or normal.
	return false;
}

bool CVavCollisionPrim::intersect(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32& _Dist) const
{
	(void)_Origin;
	(void)_Dir;
	(void)_Dist;
	return false;
}

void CVavCollisionPrim::normal(CVec3Dfp32& _Out, const CVec3Dfp32& _Point) const
{
	(void)_Point;
	_Out = CVec3Dfp32(0, 0, 0);
}

CVavCollisionList::CVavCollisionList(CVavSystem* _pOwner) : m_pFirst(nullptr), m_LastPos(0, 0, 0), m_pOwner(_pOwner) {}

CVavCollisionList::~CVavCollisionList()
{
	clear();
}

// Appends at the end, so collide tests primitives in the order they were added. The list takes
// ownership and clear deletes them. Any m_pNext the primitive had is overwritten, so add one at a
// time.
void CVavCollisionList::add(CVavCollisionPrim* _pPrim)
{
	if (!_pPrim)
		return;
	_pPrim->m_pNext = nullptr;
	CVavCollisionPrim** ppLink = &m_pFirst;
	while (*ppLink)
		ppLink = &(*ppLink)->m_pNext;
	*ppLink = _pPrim;
}

void CVavCollisionList::clear()
{
	CVavCollisionPrim* p = m_pFirst;
	// Detached before the deletes, so the list is already empty while they run and a second clear
	// does nothing.
	m_pFirst = nullptr;
	while (p)
	{
		CVavCollisionPrim* pNext = p->m_pNext;
		delete p;
		p = pNext;
	}
}

// Handles a particle that ended its step inside a primitive: it finds the surface along the
// direction of travel, puts the particle just off it and changes its velocity. It relies on update
// having stored the position from before the step.
void CVavCollisionList::collide(CVavParticle& _Particle)
{
	if (!m_pFirst || !m_pOwner)
		return;
	CVec3Dfp32 P;
	_Particle.getPosition(P, m_pOwner->getPositionSpace());
	for (const CVavCollisionPrim* pPrim = m_pFirst; pPrim; pPrim = pPrim->m_pNext)
	{
		if (!pPrim->contains(P))
			continue;
		CVec3Dfp32 d = P - m_LastPos;
		d.Normalize();
		fp32 t;
		if (!pPrim->intersect(P, d, t))
			continue;
		const CVec3Dfp32 Hit = P + d * t;
		CVec3Dfp32 n;
		pPrim->normal(n, Hit);
		n.Normalize();
		CVec3Dfp32 v;
		_Particle.getVelocity(v, m_pOwner->getVelocitySpace());
		const fp32 vn = v.Dot(n);
		_Particle.setPosition(Hit + n * 1.001f, m_pOwner->getPositionSpace());
		// Removes the velocity along the normal and gives back a quarter of it reversed, keeping
		// the sliding part. With normal (0, 0, 1), velocity (2, 0, -4) has vn -4 and becomes (2,
		// 0, 1).
		_Particle.setVelocity((v - n * vn) - n * (0.25f * vn), m_pOwner->getVelocitySpace());
		// Later primitives are tested against the surface point, so one particle can be handled by
		// several in a single step.
		P = Hit;
	}
}

// ---------------------------------------------------------------------------------
// The system
// ---------------------------------------------------------------------------------

CVavSystem::CVavSystem()
	: m_pSizeCurve(nullptr), m_pColorCurve(nullptr), m_pRenderer(nullptr), m_pPosEmitter(nullptr),
	  m_pDirEmitter(nullptr), m_Flags(0), m_bAgeing(true), m_SpawnRate(1.0f), m_SpawnAccum(0.0f), m_InvMass(0.25f),
	  m_Mass(4.0f), m_Damping(0.0f), m_Lifetime(0.0f), m_pCollision(nullptr), m_MaxParticles(0), m_nLive(0),
	  m_pMidpointTemp(nullptr)
{
	std::strcpy(m_KindName, "** Unknown **");
}

CVavSystem::~CVavSystem()
{
	delete m_pPosEmitter;
	delete m_pDirEmitter;
	if (m_pCollision)
		m_pCollision->clear();
	delete m_pCollision;
	m_Modifiers.clear();
	delete m_pSizeCurve;
	delete m_pColorCurve;
	delete m_pRenderer;
	// Otherwise a later particle setter would reach into a destroyed system.
	if (m_pCurrent == this)
		m_pCurrent = nullptr;
}

void CVavSystem::init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
	const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax)
{
	if (_MaxParticles < 0 || _MaxParticles > VAV_MAX_PARTICLES)
	{
		const int32 Held = (_MaxParticles < 0) ? 0 : VAV_MAX_PARTICLES;
		Warn(CStr("NumParts %d is outside 0..%d, %d used.", _MaxParticles, VAV_MAX_PARTICLES, Held));
		_MaxParticles = Held;
	}
	initBase(_MaxParticles, _SpawnRate, _Lifetime, _Damping, _PosMin, _PosMax, _VelMin, _VelMax);
}

void CVavSystem::initBase(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
	const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax)
{
	// Set before any particle exists, as the init of both concrete systems may start particles,
	// and these pack into the current system's spaces.
	m_pCurrent = this;
	m_Lifetime = _Lifetime;
	m_Damping = _Damping;
	fp32 lMin[3], lMax[3];
	InitBounds(_PosMin, _PosMax, lMin, lMax);
	m_PosSpace.set(lMin, lMax, 16);
	InitBounds(_VelMin, _VelMax, lMin, lMax);
	m_VelSpace.set(lMin, lMax, 16);
	m_MaxParticles = _MaxParticles;
	// Dividing the rate by 20 balances the factor 20 on the lifetime in CVavParticle::set. A rate
	// of 100 with a lifetime of 2 gives 5 particles per internal unit living 40 units, so about
	// 200 alive at once, which is rate times lifetime.
	m_SpawnRate = _SpawnRate * 0.05f;
	delete m_pCollision;
	m_pCollision = new CVavCollisionList(this);
}

fp32* CVavSystem::rotationField(CVavParticle& _Particle)
{
	(void)_Particle;
	return nullptr;
}

void CVavSystem::setMass(fp32 _Mass)
{
	// Written as a negated comparison so that NaN is refused along with zero and negative masses.
	if (!(_Mass > 0.0f) || !std::isfinite(_Mass))
	{
		Warn(CStr("Mass %f is not above 0, %f kept.", fp64(_Mass), fp64(m_Mass)));
		return;
	}
	m_InvMass = 1.0f / _Mass;
	// Derived back from the inverse to keep the pair matched: computeForces multiplies by one and
	// the integration by the other, which cancels the mass out of the modifiers' accelerations.
	m_Mass = 1.0f / m_InvMass;
}

// Takes ownership and deletes the previous renderer. Passing the one already held must do nothing,
// or it would be deleted and kept. The emitter and curve setters below follow the same rule.
void CVavSystem::setRenderer(CVavRenderer* _pRenderer)
{
	if (_pRenderer == m_pRenderer)
		return;
	delete m_pRenderer;
	m_pRenderer = _pRenderer;
}

// Drops the old renderer before looking at the type, so an unknown type leaves the system without
// one and render then returns false. The new renderer is owned by the system; the caller still has
// to load it.
CVavRenderer* CVavSystem::createRenderer(uint32 _Type, CXR_Model_Custom* _pModel)
{
	MSCOPE(CVavSystem::createRenderer, VAV);
	setRenderer(nullptr);
	CVavRenderer* pRenderer = nullptr;
	switch (_Type)
	{
	case VAV_RENDER_SCREENSPACE_1:
	case VAV_RENDER_SCREENSPACE_2:
	case VAV_RENDER_SCREENSPACE_3: pRenderer = new CVavRenderer_ScreenSpaceSurface(this, _pModel); break;
	case VAV_RENDER_SPARK: pRenderer = new CVavRenderer_Spark(this, _pModel); break;
	case VAV_RENDER_MESH: pRenderer = new CVavRenderer_MeshSurface(this, _pModel); break;
	case VAV_RENDER_META: pRenderer = new CVavRenderer_MetaSurface(this, _pModel); break;
	default:
		LogToSystemLog("WTF JUST HAPPENED??? VAV CAN`T RENDER!!!");
		return nullptr;
	}
	setRenderer(pRenderer);
	return pRenderer;
}

void CVavSystem::setPosEmitter(CVavPosEmitter* _pEmitter)
{
	if (_pEmitter == m_pPosEmitter)
		return;
	delete m_pPosEmitter;
	m_pPosEmitter = _pEmitter;
}

void CVavSystem::setDirEmitter(CVavDirEmitter* _pEmitter)
{
	if (_pEmitter == m_pDirEmitter)
		return;
	delete m_pDirEmitter;
	m_pDirEmitter = _pEmitter;
}

void CVavSystem::setSizeCurve(CFastBezier* _pCurve)
{
	if (_pCurve == m_pSizeCurve)
		return;
	delete m_pSizeCurve;
	m_pSizeCurve = _pCurve;
}

void CVavSystem::setColorCurve(CFastBezierVec4D* _pCurve)
{
	if (_pCurve == m_pColorCurve)
		return;
	delete m_pColorCurve;
	m_pColorCurve = _pCurve;
}

void CVavSystem::addModifier(CVavModifier* _pModifier)
{
	if (!_pModifier)
		return;
	// The owner gives the modifier access to the position space it needs to move particles.
	_pModifier->m_pOwner = this;
	m_Modifiers.insert(_pModifier);
}

// Advances the simulation as well as drawing it, so calling it twice in a frame steps twice.
// Without a renderer it returns before update and the particles stand still.
bool CVavSystem::render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep)
{
	MSCOPE(CVavSystem::render, VAV);
	if (!m_pRenderer)
		return false;
	m_pCurrent = this;
	update(_TimeStep);
	return m_pRenderer->render(_pAnimState, _pVBM, _pEngine, _WMat, _VMat, _TimeStep);
}

void CVavSystem::update(fp32 _TimeStep)
{
	MSCOPE(CVavSystem::update, VAV);
	m_pCurrent = this;
	m_nLive = 0;
	const fp32 T = _TimeStep * 4.0f;

	// Spawning comes first, so new particles take a full step in this frame. Modifiers and
	// emitters advance once per frame, before any particle is evaluated, so all particles see the
	// same parameters.
	spawnParticles(T);
	for (CVavModifier* pMod = m_Modifiers.first(); pMod; pMod = pMod->m_pNext)
		pMod->update(T);
	if (m_pPosEmitter)
		m_pPosEmitter->update(T);
	if (m_pDirEmitter)
		m_pDirEmitter->update(T);

	CVavParticle* p = firstParticle();
	// The walk leaves out the ring's tail element. Every walk over the particles does the same,
	// and CVavBasicMesh::init allocates one extra element to make up for it.
	if (p)
		p = nextParticle(p);
	for (; p; p = nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVec3Dfp32 Pos;
		p->getPosition(Pos, m_PosSpace);
		// Must be stored before integration moves the particle: collide takes the direction of
		// travel from it.
		if (m_pCollision)
			m_pCollision->setLastPosition(Pos);
		if (m_Flags & VAV_SYSTEM_MIDPOINT)
			integrateMidpoint(*p, T);
		else
			integrateEuler(*p, T);
		if (m_bAgeing)
			p->age(T);
		if (m_pCollision)
			m_pCollision->collide(*p);
		// Also counts a particle that ageing ended in this very step, so the count can be above
		// the number still alive but not below it, which suits its use for sizing buffers.
		m_nLive++;
	}
}

// Collects fractions of particles over the frames and starts the whole ones. With 2.7 accumulated,
// 2.2 rounds to 2 and 0.7 stays for later; with exactly 1.0, 0.5 rounds to the even 0 and the
// particle waits for the next call. Both emitters are needed.
void CVavSystem::spawnParticles(fp32 _T)
{
	MSCOPE(CVavSystem::spawnParticles, VAV);
	if (m_SpawnRate == 0.0f || !m_pPosEmitter || !m_pDirEmitter)
		return;
	m_SpawnAccum += _T * m_SpawnRate;
	if (!(m_SpawnAccum >= 1.0f))
		return;
	// The whole number nearest to accumulator - 0.5, ties to even.
	const fp32 Due = std::nearbyint(m_SpawnAccum - 0.5f);
	int32 n;
	// Tested before the conversion to int32, so a huge backlog after a long frame cannot overflow
	// it.
	if (Due > fp32(m_MaxParticles))
	{
		// More than the ring holds: one ring's worth, the rest of the backlog dropped.
		n = m_MaxParticles;
		m_SpawnAccum = 0.0f;
	}
	else
	{
		n = int32(Due);
		m_SpawnAccum -= Due;
	}
	for (int32 i = 0; i < n; i++)
	{
		CVec3Dfp32 Pos, Vel;
		m_pPosEmitter->generatePosition(Pos);
		m_pDirEmitter->generateDirection(Vel);
		CVavParticle* p = newParticle();
		if (!p)
			break;
		p->set(Pos, Vel, m_Lifetime);
	}
}

// Sums what the modifiers return. Without modifiers _Force is left untouched, so callers pass it
// in as zero. In midpoint mode each modifier runs at T and again at T / 2 and both results are
// added: a constant (0, 0, -1) contributes (0, 0, -2). Modifiers that move the particle do so in
// both runs.
void CVavSystem::calculateModifiers(CVavParticle& _Particle, CVec3Dfp32& _Force, fp32 _T)
{
	MSCOPE(CVavSystem::calculateModifiers, VAV);
	if (!m_Modifiers.first())
		return;
	_Force = CVec3Dfp32(0, 0, 0);
	const bool bTwice = (m_Flags & VAV_SYSTEM_MIDPOINT) != 0;
	for (CVavModifier* pMod = m_Modifiers.first(); pMod; pMod = pMod->m_pNext)
	{
		CVec3Dfp32 a;
		pMod->evaluate(a, _Particle, _T);
		if (bTwice)
		{
			CVec3Dfp32 b;
			pMod->evaluate(b, _Particle, _T * 0.5f);
			a += b;
		}
		_Force += a;
	}
}

// Modifier results are accelerations and are turned into forces by the mass; damping is already a
// force along the velocity, so a negative value slows. With mass 4, damping -2 and speed 10 it
// adds -20, which the inverse mass turns into -5.
void CVavSystem::computeForces(CVavParticle& _Particle, CVec3Dfp32& _Force, fp32 _T)
{
	MSCOPE(CVavSystem::computeForces, VAV);
	calculateModifiers(_Particle, _Force, _T);
	_Force *= m_Mass;
	CVec3Dfp32 v;
	_Particle.getVelocity(v, m_VelSpace);
	_Force += v * m_Damping;
}

void CVavSystem::computeFriction()
{
	// Damping is the only velocity-dependent term: there is no separate friction.
	MSCOPE(CVavSystem::computeFriction, VAV);
}

void CVavSystem::integrateEuler(CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavSystem::integrateEuler, VAV);
	CVec3Dfp32 Force(0, 0, 0);
	computeForces(_Particle, Force, _T);
	computeFriction();
	_Particle.integrateEuler(Force, _T, m_InvMass);
}

// Takes a half step on a temporary copy, evaluates the forces there and applies them to the real
// particle over the full step. Modifiers that move particles directly displace the real one in the
// first evaluation; in the second they move the copy, and only the force carries over.
void CVavSystem::integrateMidpoint(CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavSystem::integrateMidpoint, VAV);
	CVavParticle Temp;
	Temp.copyMotion(_Particle);
	// The copy is not in the ring, so growing a space would miss it and leave its packed values in
	// the old space. Registering it lets the grow methods repack it; the pointer is cleared before
	// the copy goes away.
	m_pMidpointTemp = &Temp;

	CVec3Dfp32 Force(0, 0, 0);
	computeForces(_Particle, Force, _T);
	computeFriction();
	Temp.integrateEuler(Force, _T * 0.5f, m_InvMass);

	Force = CVec3Dfp32(0, 0, 0);
	computeForces(Temp, Force, _T);
	computeFriction();
	m_pMidpointTemp = nullptr;
	_Particle.integrateEuler(Force, _T, m_InvMass);
}

fp32 CVavSystem::getParticleSize(CVavParticle& _Particle)
{
	MSCOPE(CVavSystem::getParticleSize, VAV);
	if (!m_pSizeCurve)
		return 1.0f;
	return 2.0f * m_pSizeCurve->interpolate(_Particle.getLifeDelta());
}

void CVavSystem::getParticleColor(fp32 _Out[4], CVavParticle& _Particle)
{
	MSCOPE(CVavSystem::getParticleColor, VAV);
	if (!m_pColorCurve)
	{
		_Out[0] = _Out[1] = _Out[2] = _Out[3] = 1.0f;
		return;
	}
	m_pColorCurve->interpolate(_Out, _Particle.getLifeDelta());
}

// Widens the position space to take in _Point and converts every live particle from the old space
// to the new one. Each conversion rounds to 16 bits again. A point beyond VAV_SPACE_LIMIT remains
// outside, and the setter clamps it.
void CVavSystem::growPositionSpace(const CVec3Dfp32& _Point)
{
	MSCOPE(CVavSystem::growPositionSpace, VAV);
	CFixedSpace New = m_PosSpace;
	New.expand(_Point.k, 8);
	LimitBounds(New);
	New.resetOrigin();

	CVavParticle* p = firstParticle();
	if (p)
		p = nextParticle(p);
	for (; p; p = nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVec3Dfp32 v;
		p->getPosition(v, m_PosSpace);
		PackInto(v, New, p->m_Pos);
		// Both spaces are needed side by side here. For a plain particle the value read is
		// meaningless, as m_Pos is already repacked, but its setter drops it.
		p->getRetainedPosition(v, m_PosSpace);
		p->setRetainedPosition(v, New);
	}
	if (m_pMidpointTemp)
	{
		CVec3Dfp32 v;
		m_pMidpointTemp->getPosition(v, m_PosSpace);
		PackInto(v, New, m_pMidpointTemp->m_Pos);
	}
	// Replaced last, since the loop above still decodes with the old space.
	m_PosSpace = New;
}

// Does for velocities what growPositionSpace does for positions; there is no retained value to
// convert.
void CVavSystem::growVelocitySpace(const CVec3Dfp32& _Vector)
{
	MSCOPE(CVavSystem::growVelocitySpace, VAV);
	CFixedSpace New = m_VelSpace;
	New.expand(_Vector.k, 1);
	LimitBounds(New);
	New.resetOrigin();

	CVavParticle* p = firstParticle();
	if (p)
		p = nextParticle(p);
	for (; p; p = nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVec3Dfp32 v;
		p->getVelocity(v, m_VelSpace);
		PackInto(v, New, p->m_Vel);
	}
	if (m_pMidpointTemp)
	{
		CVec3Dfp32 v;
		m_pMidpointTemp->getVelocity(v, m_VelSpace);
		PackInto(v, New, m_pMidpointTemp->m_Vel);
	}
	m_VelSpace = New;
}

// Shrinks both spaces around the live particles, so the 16 bits cover a smaller range more finely.
// Two walks are needed: the final bounds must be known before anything is packed. The midpoint
// copy is not converted, so this must not run within a midpoint step.
void CVavSystem::refitSpaces()
{
	MSCOPE(CVavSystem::refitSpaces, VAV);
	const fp32 lZero[3] = {0, 0, 0};
	CFixedSpace NewPos, NewVel;
	NewPos.set(lZero, lZero, 16);
	NewVel.set(lZero, lZero, 16);

	CVavParticle* pFirst = firstParticle();
	if (pFirst)
		pFirst = nextParticle(pFirst);
	for (CVavParticle* p = pFirst; p; p = nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVec3Dfp32 v;
		p->getPosition(v, m_PosSpace);
		// Only current positions widen the new space; a retained position outside it is held at
		// the bounds when it is repacked below.
		NewPos.expand(v.k, 16);
		p->getVelocity(v, m_VelSpace);
		NewVel.expand(v.k, 2);
	}
	LimitBounds(NewPos);
	LimitBounds(NewVel);
	NewPos.resetOrigin();
	NewVel.resetOrigin();
	for (CVavParticle* p = pFirst; p; p = nextParticle(p))
	{
		if (!p->getAlive())
			continue;
		CVec3Dfp32 v;
		p->getPosition(v, m_PosSpace);
		PackInto(v, NewPos, p->m_Pos);
		p->getRetainedPosition(v, m_PosSpace);
		p->setRetainedPosition(v, NewPos);
		p->getVelocity(v, m_VelSpace);
		PackInto(v, NewVel, p->m_Vel);
	}
	m_PosSpace = NewPos;
	m_VelSpace = NewVel;
}

// Returns the bounds of the position space, not a tight box around the particles. The particles'
// size is not included.
void CVavSystem::getBoundBox(CVec3Dfp32& _Min, CVec3Dfp32& _Max) const
{
	_Min = CVec3Dfp32(m_PosSpace.m_Min[0], m_PosSpace.m_Min[1], m_PosSpace.m_Min[2]);
	_Max = CVec3Dfp32(m_PosSpace.m_Max[0], m_PosSpace.m_Max[1], m_PosSpace.m_Max[2]);
}

// ---------------------------------------------------------------------------------
// CVavBasic
// ---------------------------------------------------------------------------------

CVavBasic::CVavBasic()
	: m_ExtraFlags(0), m_pParticles(nullptr), m_pParticlesRot(nullptr), m_pParticlesRetained(nullptr),
	  m_pParticlesRetainedRot(nullptr)
{
	std::strcpy(m_KindName, "Basic");
}

CVavBasic::~CVavBasic()
{
	releaseParticles();
}

void CVavBasic::init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
	const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax)
{
	CVavSystem::init(_MaxParticles, _SpawnRate, _Lifetime, _Damping, _PosMin, _PosMax, _VelMin, _VelMax);
	releaseParticles();
	const bool bRetained = (m_Flags & VAV_SYSTEM_RETAINED) != 0;
	const bool bRot = (m_Flags & VAV_SYSTEM_ROTATING) != 0;
	// Exactly one ring exists after init, and the accessors below find it by testing which pointer
	// is set. The flags choose it here; changing them later does not change the particle type.
	if (bRetained && bRot)
		m_pParticlesRetainedRot = new CRingBuffer<CVavParticleRetainedRot>(m_MaxParticles);
	else if (bRetained)
		m_pParticlesRetained = new CRingBuffer<CVavParticleRetained>(m_MaxParticles);
	else if (bRot)
		m_pParticlesRot = new CRingBuffer<CVavParticleRot>(m_MaxParticles);
	else
		m_pParticles = new CRingBuffer<CVavParticle>(m_MaxParticles);

	// Starts the whole set at once through the normal spawning path: rate times 1.0 puts the
	// ring's size into the accumulator. The rate then drops to 0 so nothing follows, and ageing is
	// off so the particles stay. Without both emitters nothing is spawned.
	if (m_Flags & VAV_SYSTEM_BURST)
	{
		m_SpawnRate = fp32(m_MaxParticles);
		spawnParticles(1.0f);
		m_SpawnRate = 0.0f;
		m_bAgeing = false;
	}
}

void CVavBasic::releaseParticles()
{
	delete m_pParticles;
	delete m_pParticlesRot;
	delete m_pParticlesRetained;
	delete m_pParticlesRetainedRot;
	m_pParticles = nullptr;
	m_pParticlesRot = nullptr;
	m_pParticlesRetained = nullptr;
	m_pParticlesRetainedRot = nullptr;
}

CVavParticle* CVavBasic::newParticle()
{
	if (m_pParticles)
		return m_pParticles->Add();
	if (m_pParticlesRot)
		return m_pParticlesRot->Add();
	if (m_pParticlesRetained)
		return m_pParticlesRetained->Add();
	if (m_pParticlesRetainedRot)
		return m_pParticlesRetainedRot->Add();
	return nullptr;
}

CVavParticle* CVavBasic::firstParticle()
{
	if (m_pParticles)
		return m_pParticles->GetTail();
	if (m_pParticlesRot)
		return m_pParticlesRot->GetTail();
	if (m_pParticlesRetained)
		return m_pParticlesRetained->GetTail();
	if (m_pParticlesRetainedRot)
		return m_pParticlesRetainedRot->GetTail();
	return nullptr;
}

// _pParticle must come from this system's own ring. The casts rely on it, since each ring holds a
// single particle type and steps by that type's size.
CVavParticle* CVavBasic::nextParticle(CVavParticle* _pParticle)
{
	if (!_pParticle)
		return nullptr;
	if (m_pParticles)
		return m_pParticles->GetPred(_pParticle);
	if (m_pParticlesRot)
		return m_pParticlesRot->GetPred(static_cast<CVavParticleRot*>(_pParticle));
	if (m_pParticlesRetained)
		return m_pParticlesRetained->GetPred(static_cast<CVavParticleRetained*>(_pParticle));
	if (m_pParticlesRetainedRot)
		return m_pParticlesRetainedRot->GetPred(static_cast<CVavParticleRetainedRot*>(_pParticle));
	return nullptr;
}

// Returns a pointer into the particle, so a modifier can change the rotation in place; null tells
// it there is none.
fp32* CVavBasic::rotationField(CVavParticle& _Particle)
{
	// The midpoint step's temporary particle is a plain one: it carries no rotation.
	if (&_Particle == m_pMidpointTemp)
		return nullptr;
	if (m_pParticlesRot)
		return &static_cast<CVavParticleRot&>(_Particle).m_Rotation;
	if (m_pParticlesRetainedRot)
		return &static_cast<CVavParticleRetainedRot&>(_Particle).m_Rotation;
	return nullptr;
}

void CVavBasic::fillParticleInfo(CVavParticle& _Particle, CVavParticleInfo& _Info)
{
	MSCOPE(CVavSystem::fillParticleInfo, VAV);
	fp32 lCol[4];
	getParticleColor(lCol, _Particle);
	uint32 lByte[4];
	for (int i = 0; i < 4; i++)
		lByte[i] = uint32(TruncClamp(fp64(lCol[i]) * 255.0, 0, 255));
	_Info.colour = (lByte[3] << 24) | (lByte[0] << 16) | (lByte[1] << 8) | lByte[2];
	CVec3Dfp32 P;
	_Particle.getPosition(P, m_PosSpace);
	_Info.x = P.x;
	_Info.y = P.y;
	_Info.z = P.z;
	_Info.size = getParticleSize(_Particle);
	const fp32* pRot = (m_Flags & VAV_SYSTEM_ROTATING) ? rotationField(_Particle) : nullptr;
	_Info.rotation = pRot ? *pRot : 0.0f;
}

// ---------------------------------------------------------------------------------
// CVavBasicMesh
// ---------------------------------------------------------------------------------

CVavBasicMesh::CVavBasicMesh() : m_ExtraFlags(0), m_pParticles(nullptr), m_pParticlesRetained(nullptr)
{
	std::strcpy(m_KindName, "Mesh");
}

CVavBasicMesh::~CVavBasicMesh()
{
	releaseParticles();
}

// Ties one particle to each vertex of the renderer's mesh, so the count comes from the mesh and
// not from _MaxParticles. The renderer must have been created and loaded before; with another kind
// or none, init returns without a ring.
void CVavBasicMesh::init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
	const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax)
{
	(void)_MaxParticles;
	CVavRenderer_MeshSurface* pRenderer = dynamic_cast<CVavRenderer_MeshSurface*>(m_pRenderer);
	if (!pRenderer)
		return;
	// A mesh holds at most VAV_MESH_MAX_VERTICES vertices.
	const int32 n = int32(pRenderer->getMeshVertexCount());
	// One more than the vertices, because walks skip the tail element: a mesh of 25 vertices gets
	// 26 particles, of which 25 are walked.
	initBase(n + 1, _SpawnRate, _Lifetime, _Damping, _PosMin, _PosMax, _VelMin, _VelMax);
	releaseParticles();
	if (m_Flags & VAV_SYSTEM_RETAINED)
		m_pParticlesRetained = new CRingBuffer<CVavParticleRetained>(n + 1);
	else
		m_pParticles = new CRingBuffer<CVavParticle>(n + 1);
	// Particles belong to vertices, so none may be spawned over them later.
	m_SpawnRate = 0.0f;
	if (m_Flags & VAV_SYSTEM_BURST)
		m_bAgeing = false;
	if (!m_pDirEmitter || !pRenderer->getMesh())
		return;
	// Fills the ring completely before any particle is set, so the walk below meets them in the
	// same order as the renderer does later.
	for (int32 i = 0; i < n + 1; i++)
		newParticle();
	const CVavVertex* pV = pRenderer->getMesh()->getVertices();
	int32 k = 0;
	CVavParticle* p = firstParticle();
	if (p)
		p = nextParticle(p);
	// Gives the k-th walked particle the position of vertex k; the mesh renderer writes it back to
	// the same vertex.
	for (; p && k < n; p = nextParticle(p), k++)
	{
		CVec3Dfp32 Dir;
		m_pDirEmitter->generateDirection(Dir);
		p->set(CVec3Dfp32(pV[k].x, pV[k].y, pV[k].z), Dir, m_Lifetime);
	}
}

void CVavBasicMesh::releaseParticles()
{
	delete m_pParticles;
	delete m_pParticlesRetained;
	m_pParticles = nullptr;
	m_pParticlesRetained = nullptr;
}

CVavParticle* CVavBasicMesh::newParticle()
{
	if (m_pParticles)
		return m_pParticles->Add();
	if (m_pParticlesRetained)
		return m_pParticlesRetained->Add();
	return nullptr;
}

CVavParticle* CVavBasicMesh::firstParticle()
{
	if (m_pParticles)
		return m_pParticles->GetTail();
	if (m_pParticlesRetained)
		return m_pParticlesRetained->GetTail();
	return nullptr;
}

CVavParticle* CVavBasicMesh::nextParticle(CVavParticle* _pParticle)
{
	if (!_pParticle)
		return nullptr;
	if (m_pParticles)
		return m_pParticles->GetPred(_pParticle);
	if (m_pParticlesRetained)
		return m_pParticlesRetained->GetPred(static_cast<CVavParticleRetained*>(_pParticle));
	return nullptr;
}

void CVavBasicMesh::fillParticleInfo(CVavParticle& _Particle, CVavParticleInfo& _Info)
{
	MSCOPE(CVavBasicMesh::fillParticleInfo, VAV);
	fp32 lCol[4];
	getParticleColor(lCol, _Particle);
	uint32 lByte[4];
	for (int i = 0; i < 4; i++)
		lByte[i] = uint32(TruncClamp(fp64(lCol[i]) * 255.0, 0, 255));
	_Info.colour = (lByte[3] << 24) | (lByte[0] << 16) | (lByte[1] << 8) | lByte[2];
	CVec3Dfp32 P;
	_Particle.getPosition(P, m_PosSpace);
	_Info.x = P.x;
	_Info.y = P.y;
	_Info.z = P.z;
	_Info.size = getParticleSize(_Particle);
	// The mesh system has no rotating particle type, so the rotation is fixed at 0.
	_Info.rotation = 0.0f;
}

} // namespace vav
