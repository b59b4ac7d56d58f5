// The particle system of the template-driven particle-effect engine: one running
// effect. It owns a position and a direction emitter, a list of modifiers, a size and
// a colour curve over a particle's life and a renderer. Each update spawns particles
// at its rate, advances the modifiers and emitters, integrates every particle (Euler
// or midpoint), ages it and runs the collision pass; the renderer then reads the
// particles back through the particle walk and CVavParticleInfo.
//
// Particles are small records kept by value in a ring buffer allocated once by init;
// their position and velocity are three unsigned 16-bit numbers each, quantised in the
// system's two CFixedSpaces, which grow (re-packing every live particle) when a value
// falls outside them. Bounds start at 0 and only grow, so every space holds the
// coordinate origin; they stay within +-VAV_SPACE_LIMIT per axis.
//
// Internal time is four times the caller's time step. The particle operations use the
// spaces of the current system (CVavSystem::m_pCurrent), which init, update and render
// set: one system at a time, on one thread.
#ifndef VAV_SYSTEM_H
#define VAV_SYSTEM_H

#include "MMath.h"
#include "VavBezier.h"
#include "VavContainers.h"

class CRegistry;
class CXR_AnimStateRec;
class CXR_Engine;
class CXR_Model_Custom;
class CXR_VBManager;

namespace vav
{

class CVavDirEmitter;
class CVavModifier;
class CVavPosEmitter;
class CVavRenderer;
class CVavSystem;

// SystemFlags bits.
enum
{
	VAV_SYSTEM_RETAINED = 1,  // particles also keep their spawn position
	VAV_SYSTEM_ROTATING = 2,  // particles carry a rotation (CVavBasic only)
	VAV_SYSTEM_BURST = 4,     // the whole limit is spawned once at init; no ageing
	VAV_SYSTEM_MESH = 8,      // the template makes a mesh system
	VAV_SYSTEM_MIDPOINT = 16, // midpoint integration, modifiers evaluated twice
};

// The particle limit a system accepts: a walk then visits at most 16383 particles,
// which the quad renderer draws as 65532 vertices of a 16-bit indexed buffer.
constexpr int32 VAV_MAX_PARTICLES = 16384;
// The largest magnitude of a space's bounds on any axis.
constexpr fp32 VAV_SPACE_LIMIT = 1.0e6f;
// The modifiers a template may give one system.
constexpr int32 VAV_MAX_MODIFIERS = 256;

// A particle: packed position and velocity, alive flag, life and age in unsigned 8.8
// fixed point of internal time (256 = 1.0). A default particle is dead, all zero.
class CVavParticle
{
public:
	uint16 m_Pos[3];
	uint16 m_Vel[3];
	uint8 m_Alive;
	uint16 m_Life;
	uint16 m_Age;

	CVavParticle() : m_Pos{0, 0, 0}, m_Vel{0, 0, 0}, m_Alive(0), m_Life(0), m_Age(0) {}

	// The retained position (spawn position) of the retained kinds, the current
	// position of the others, unpacked in _Space.
	virtual void getRetainedPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const;
	// Packs the retained position of the retained kinds; the others do nothing.
	virtual void setRetainedPosition(const CVec3Dfp32& _Pos, const CFixedSpace& _Space);

	// Starts the particle in the current system's spaces: position, velocity, retained
	// position, life = lifetime x 5120 (held in 0..65535), age 0, alive.
	void set(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Vel, fp32 _Lifetime);
	// Adds T to the age; the particle dies (age 256) once the age passes its life.
	void age(fp32 _T);
	// age / life in [0, 1].
	fp32 getLifeDelta() const;
	// Velocity += T x inverse mass x force, then position += T x that velocity, in the
	// current system's spaces.
	void integrateEuler(const CVec3Dfp32& _Force, fp32 _T, fp32 _InvMass);

	void getPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const;
	void getVelocity(CVec3Dfp32& _Out, const CFixedSpace& _Space) const;
	// Packs the value into _Space; when it lies outside, the current system grows its
	// matching space first and the value goes into that. A value that is not finite is
	// refused (the particle keeps its old one); one beyond the space's limit is held at
	// the bounds.
	void setPosition(const CVec3Dfp32& _Value, const CFixedSpace& _Space);
	void setVelocity(const CVec3Dfp32& _Value, const CFixedSpace& _Space);

	bool getAlive() const { return m_Alive != 0; }
	void setAlive(bool _bAlive) { m_Alive = _bAlive ? 1 : 0; }
	fp32 getAge() const { return fp32(m_Age) * (1.0f / 256.0f); }
	fp32 getLife() const { return fp32(m_Life) * (1.0f / 256.0f); }
	// x 256 truncated, held in 0..65535.
	void setAge(fp32 _Age);
	void setLife(fp32 _Life);

	// Copies the packed position and velocity only.
	void copyMotion(const CVavParticle& _Other)
	{
		for (int i = 0; i < 3; i++)
		{
			m_Pos[i] = _Other.m_Pos[i];
			m_Vel[i] = _Other.m_Vel[i];
		}
	}
};

class CVavParticleRot : public CVavParticle
{
public:
	fp32 m_Rotation;
	CVavParticleRot() : m_Rotation(0.0f) {}
	fp32 getRotation() const { return m_Rotation; }
	void setRotation(fp32 _Rot) { m_Rotation = _Rot; }
};

class CVavParticleRetained : public CVavParticle
{
public:
	uint16 m_Retained[3];
	CVavParticleRetained() : m_Retained{0, 0, 0} {}
	void getRetainedPosition(CVec3Dfp32& _Out, const CFixedSpace& _Space) const override;
	void setRetainedPosition(const CVec3Dfp32& _Pos, const CFixedSpace& _Space) override;
};

class CVavParticleRetainedRot : public CVavParticleRetained
{
public:
	fp32 m_Rotation;
	CVavParticleRetainedRot() : m_Rotation(0.0f) {}
	fp32 getRotation() const { return m_Rotation; }
	void setRotation(fp32 _Rot) { m_Rotation = _Rot; }
};

// What a system hands its renderer for one particle.
class CVavParticleInfo
{
public:
	fp32 x, y, z;    // unpacked position
	fp32 rotation;
	fp32 size;
	uint32 colour;   // 0xAARRGGBB
};

// A collision primitive. The base kind contains nothing and is never hit.
class CVavCollisionPrim
{
public:
	CVavCollisionPrim* m_pNext;

	CVavCollisionPrim() : m_pNext(nullptr) {}
	virtual ~CVavCollisionPrim() {}
	CVavCollisionPrim(const CVavCollisionPrim&) = delete;
	CVavCollisionPrim& operator=(const CVavCollisionPrim&) = delete;

	virtual bool contains(const CVec3Dfp32& _Point) const;
	// The distance along the unit direction from the origin to the primitive's surface.
	virtual bool intersect(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32& _Dist) const;
	virtual void normal(CVec3Dfp32& _Out, const CVec3Dfp32& _Point) const;
};

// The collision primitives a system tests every stepped particle against, with the
// position the particle had before its step.
class CVavCollisionList
{
public:
	CVavCollisionPrim* m_pFirst;
	CVec3Dfp32 m_LastPos;
	CVavSystem* m_pOwner;

	explicit CVavCollisionList(CVavSystem* _pOwner);
	~CVavCollisionList();
	CVavCollisionList(const CVavCollisionList&) = delete;
	CVavCollisionList& operator=(const CVavCollisionList&) = delete;

	void setLastPosition(const CVec3Dfp32& _Pos) { m_LastPos = _Pos; }
	// Appends a primitive; the list owns it.
	void add(CVavCollisionPrim* _pPrim);
	// Deletes every primitive.
	void clear();
	// The collision pass for one particle after its step: each primitive that contains
	// the particle and is hit along its motion puts it 1.001 out along the surface
	// normal with the normal velocity reversed at a quarter. An empty list changes
	// nothing.
	void collide(CVavParticle& _Particle);
};

class CVavSystem
{
public:
	// The system whose spaces the particle operations use.
	static CVavSystem* m_pCurrent;

	CFastBezier* m_pSizeCurve;         // owned; null: size 1.0
	CFastBezierVec4D* m_pColorCurve;   // owned; null: opaque white
	CVavRenderer* m_pRenderer;         // owned; null: the system neither updates nor draws
	CFixedSpace m_PosSpace;
	CFixedSpace m_VelSpace;
	CVavPosEmitter* m_pPosEmitter;     // owned
	CVavDirEmitter* m_pDirEmitter;     // owned
	CList<CVavModifier> m_Modifiers;   // owned, evaluated in insertion order
	int32 m_Flags;                     // VAV_SYSTEM_*
	bool m_bAgeing;
	fp32 m_SpawnRate;                  // particles per unit of internal time
	fp32 m_SpawnAccum;
	fp32 m_InvMass;
	fp32 m_Mass;
	fp32 m_Damping;
	fp32 m_Lifetime;
	CVavCollisionList* m_pCollision;   // owned; made by init
	char m_KindName[32];
	int32 m_MaxParticles;
	int32 m_nLive;                     // particles stepped by the last update
	// The midpoint step's temporary particle while it exists, so that a space that
	// grows meanwhile re-packs it with the others.
	CVavParticle* m_pMidpointTemp;

	CVavSystem();
	virtual ~CVavSystem();
	CVavSystem(const CVavSystem&) = delete;
	CVavSystem& operator=(const CVavSystem&) = delete;

	// Makes this the current system, stores lifetime and damping, sets both spaces to
	// their bounds (16 bits, origin at the minimum; the bounds held within
	// +-VAV_SPACE_LIMIT and around the origin), the particle limit (held in
	// 0..VAV_MAX_PARTICLES, with a warning) and the spawn rate (x 0.05), and makes the
	// collision list.
	virtual void init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
		const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax);
	virtual void releaseParticles() = 0;
	// The next ring-buffer slot (dropping the oldest particle of a full ring); null
	// without a buffer.
	virtual CVavParticle* newParticle() = 0;
	// The particle walk: the oldest live element, then each newer one; null at the end.
	// Every walk starts at nextParticle(firstParticle()), so the oldest element is
	// never stepped, drawn or counted.
	virtual CVavParticle* firstParticle() = 0;
	virtual CVavParticle* nextParticle(CVavParticle* _pParticle) = 0;
	virtual void fillParticleInfo(CVavParticle& _Particle, CVavParticleInfo& _Info) = 0;
	// The rotation field of a particle of this system, or null when it carries none.
	virtual fp32* rotationField(CVavParticle& _Particle);

	// Mass and inverse mass; a mass that is not a positive finite number is refused
	// with a warning and the mass held so far (4.0 by default) is kept.
	void setMass(fp32 _Mass);
	// Ownership passes to the system; the one held before is destroyed.
	void setRenderer(CVavRenderer* _pRenderer);
	// Replaces the renderer by a new one of the Rendering "Type" for the model: 1-3
	// camera-facing quads, 4 sparks (nothing drawn), 5 the particle-driven mesh, 6 the
	// metaball surface. Any other type leaves no renderer and writes "WTF JUST
	// HAPPENED??? VAV CAN`T RENDER!!!" to the system log. Returns the renderer or null.
	CVavRenderer* createRenderer(uint32 _Type, CXR_Model_Custom* _pModel);

	// The template's sections (VavTemplate.cpp). Each reads only the node it is given
	// and its children, which may be any outside data; none touches particles.
	// Colour curve from "ColorCurve" of the "SysType" node (alpha 0 until
	// loadAlphaCurve).
	void loadColorCurve(const CRegistry* _pSysType);
	// Size curve from "SizeCurve" of the "SysType" node, scaled by SizeScale.
	void loadSizeCurve(const CRegistry* _pSysType, fp32 _SizeScale);
	// The colour curve's alpha from "AlphaCurve"; dropped without a colour curve.
	void loadAlphaCurve(const CRegistry* _pSysType);
	// The emitters from "PosEmitter" and "DirEmitter" of the effect node: exactly one
	// entry of a type of their range, else none.
	void loadPosEmitter(const CRegistry* _pEffect);
	void loadDirEmitter(const CRegistry* _pEffect);
	// The modifiers of "Modifiers", in file order, up to the first entry of a type
	// outside 0..10 (at most VAV_MAX_MODIFIERS, with a warning).
	void loadModifiers(const CRegistry* _pEffect);
	void setPosEmitter(CVavPosEmitter* _pEmitter);
	void setDirEmitter(CVavDirEmitter* _pEmitter);
	void setSizeCurve(CFastBezier* _pCurve);
	void setColorCurve(CFastBezierVec4D* _pCurve);
	// The modifier's owner becomes this system; it is appended to the list (owned).
	void addModifier(CVavModifier* _pModifier);

	// The frame entry: without a renderer false and nothing else (the system does not
	// advance); otherwise update with the step, then the renderer's answer.
	bool render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep);
	// One simulation step of _TimeStep (x 4 internal time). Allocates nothing.
	void update(fp32 _TimeStep);
	// Spawns the particles due at the rate; at most the particle limit in one call
	// (the surplus of the accumulator is dropped).
	void spawnParticles(fp32 _T);
	void calculateModifiers(CVavParticle& _Particle, CVec3Dfp32& _Force, fp32 _T);
	void computeForces(CVavParticle& _Particle, CVec3Dfp32& _Force, fp32 _T);
	void computeFriction();
	void integrateEuler(CVavParticle& _Particle, fp32 _T);
	void integrateMidpoint(CVavParticle& _Particle, fp32 _T);
	fp32 getParticleSize(CVavParticle& _Particle);
	void getParticleColor(fp32 _Out[4], CVavParticle& _Particle);

	// Grow the space to hold the value that did not fit (margin 8 for positions, 1
	// for velocities) and re-pack every live particle into it.
	void growPositionSpace(const CVec3Dfp32& _Point);
	void growVelocitySpace(const CVec3Dfp32& _Vector);
	// Rebuilds both spaces tightly around the live particles.
	void refitSpaces();
	// The bounds of the position space: every position packed since init.
	void getBoundBox(CVec3Dfp32& _Min, CVec3Dfp32& _Max) const;

	int32 getFlags() const { return m_Flags; }
	void setFlags(int32 _Flags) { m_Flags = _Flags; }
	const CFixedSpace& getPositionSpace() const { return m_PosSpace; }
	const CFixedSpace& getVelocitySpace() const { return m_VelSpace; }
	CVavCollisionList* getCollisionList() const { return m_pCollision; }
	int32 getLiveCount() const { return m_nLive; }
	int32 getMaxParticles() const { return m_MaxParticles; }

protected:
	// init without the check of the particle limit (the mesh system sizes its own).
	void initBase(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
		const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax);
};

// Particles spawned over time from the emitters, in one ring buffer of the kind the
// flags choose (retained bit 0, rotating bit 1).
class CVavBasic : public CVavSystem
{
public:
	int32 m_ExtraFlags; // stored, not consulted
	CRingBuffer<CVavParticle>* m_pParticles;
	CRingBuffer<CVavParticleRot>* m_pParticlesRot;
	CRingBuffer<CVavParticleRetained>* m_pParticlesRetained;
	CRingBuffer<CVavParticleRetainedRot>* m_pParticlesRetainedRot;

	CVavBasic();
	~CVavBasic() override;

	// The base init, then the ring buffer for the particle limit; a burst system then
	// spawns its whole limit once and stops spawning and ageing.
	void init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
		const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax) override;
	void releaseParticles() override;
	CVavParticle* newParticle() override;
	CVavParticle* firstParticle() override;
	CVavParticle* nextParticle(CVavParticle* _pParticle) override;
	void fillParticleInfo(CVavParticle& _Particle, CVavParticleInfo& _Info) override;
	fp32* rotationField(CVavParticle& _Particle) override;
};

// One particle on each vertex of the mesh renderer's mesh: the system holds n + 1
// particles for a mesh of n vertices, so the particle walk visits n, the k-th set on
// vertex k. Only the plain and retained kinds (flags bit 1 is ignored).
class CVavBasicMesh : public CVavSystem
{
public:
	int32 m_ExtraFlags; // stored, not consulted
	CRingBuffer<CVavParticle>* m_pParticles;
	CRingBuffer<CVavParticleRetained>* m_pParticlesRetained;

	CVavBasicMesh();
	~CVavBasicMesh() override;

	// Without the mesh renderer nothing (no particle buffer). Otherwise the base init
	// for the mesh's n + 1 particles (the given limit is not used), no spawning, no
	// ageing with the burst flag, and with a direction emitter every particle set on
	// its vertex with a generated direction.
	void init(int32 _MaxParticles, fp32 _SpawnRate, fp32 _Lifetime, fp32 _Damping, const CVec3Dfp32& _PosMin,
		const CVec3Dfp32& _PosMax, const CVec3Dfp32& _VelMin, const CVec3Dfp32& _VelMax) override;
	void releaseParticles() override;
	CVavParticle* newParticle() override;
	CVavParticle* firstParticle() override;
	CVavParticle* nextParticle(CVavParticle* _pParticle) override;
	// As CVavBasic's, with rotation 0.
	void fillParticleInfo(CVavParticle& _Particle, CVavParticleInfo& _Info) override;
};

} // namespace vav

#endif
