// The modifiers of the particle-effect engine: each update the system advances them
// and, for every particle step, adds up what they return. Direction, Wind and Expando
// Point return an acceleration; the others move the particle themselves (through its
// setPosition in the owner's position space, which grows as needed) or turn it
// (Rotation) and return zero. Every parameter is an envelope. Evaluation allocates
// nothing.
#ifndef VAV_MODIFIERS_H
#define VAV_MODIFIERS_H

#include "MMath.h"
#include "NoiseHash.h"
#include "VavElement.h"

namespace vav
{

class CVavParticle;
class CVavSystem;

// Element types of the modifiers.
enum
{
	VAV_MOD_DIRECTION = 0,
	VAV_MOD_ATTRACTOR = 1,
	VAV_MOD_VORTEX = 2,
	VAV_MOD_STABALIZER = 3,
	VAV_MOD_WIND = 4,
	VAV_MOD_ROTATION = 5,
	VAV_MOD_BEZIER = 6,
	VAV_MOD_PERLIN = 7,
	VAV_MOD_EXPANDOPOINT = 8,
	VAV_MOD_HEIGHTCURVE = 9,
	VAV_MOD_CLOTHFAKE = 10,
};

class CVavModifier
{
public:
	CVavEnvelopeArray m_Params;
	CVavSystem* m_pOwner; // set by CVavSystem::addModifier; not owned
	int32 m_Type;
	CVavModifier* m_pNext;
	CVavModifier* m_pPrev;

	CVavModifier(int32 _Type, int _nParams);
	virtual ~CVavModifier() {}
	CVavModifier(const CVavModifier&) = delete;
	CVavModifier& operator=(const CVavModifier&) = delete;

	virtual void update(fp32 _T);
	virtual CStr getNames() const = 0;
	virtual CStr getRanges() const = 0;
	virtual CStr getKinds() const = 0;
	virtual CStr getFormat() const { return CStr(); }
	virtual void setParams(const CStr& _Params) { (void)_Params; }
	// The modifier's contribution for one particle and internal time step; zero in the
	// base. Without an owner the modifiers that move particles do nothing.
	virtual void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T);
	virtual void getCenter(CVec3Dfp32& _Out);
	virtual fp32 getRadius();

	void createEnvelopes(int _n) { m_Params.create(_n); }
	CVavEnvelope* getEnvelope(int _i) const { return m_Params.get(_i); }
	CVavEnvelope* makeEnvelope(int _Type, const CStr& _Params) const { return CreateEnvelope(_Type, _Params); }
	void setEnvelope(int _Type, int _iParam, const CStr& _Params) { m_Params.set(_Type, _iParam, _Params); }
	int getNumParams() const { return m_Params.m_nEnvelopes; }

protected:
	// The particle's position unpacked in the owner's position space.
	CVec3Dfp32 position(const CVavParticle& _Particle) const;
	void moveTo(CVavParticle& _Particle, const CVec3Dfp32& _Q) const;
	CVec3Dfp32 param3(int _i) const { return CVec3Dfp32(m_Params.value(_i), m_Params.value(_i + 1), m_Params.value(_i + 2)); }
};

// Returns (p0, p1, p2).
class CVavDirectionMod : public CVavModifier
{
public:
	CVavDirectionMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Pushes (polarity 0) or pulls (polarity 1) particles within the radius of the centre,
// by T x strength^2 x (1 - distance / radius)^2 of their offset.
class CVavAttractorMod : public CVavModifier
{
public:
	CVavAttractorMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
	void getCenter(CVec3Dfp32& _Out) override;
	fp32 getRadius() override;
};

// Turns particles within the radius about the centre by the three rotations (turns
// per unit of internal time), strongest at the centre (polarity 0) or at the radius
// (polarity 1).
class CVavVortexMod : public CVavModifier
{
public:
	CVavVortexMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
	void getCenter(CVec3Dfp32& _Out) override;
	fp32 getRadius() override;
};

// Pulls particles back towards their retained position; above 1 it snaps them there.
class CVavStabalizerMod : public CVavModifier
{
public:
	CVavStabalizerMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Returns (p0, p1, p2); velocity and turbulence do not enter.
class CVavWindMod : public CVavModifier
{
public:
	CVavWindMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Adds p0 x T to the rotation of particles that carry one.
class CVavRotationMod : public CVavModifier
{
public:
	CVavRotationMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Puts particles on a Bezier path by their life (contribution 0), or leaves them
// (contribution 1).
class CVavBezierMod : public CVavModifier
{
public:
	CVavBezierMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Moves particles by vector noise of their position (scale p0, power p1), drifting
// with the speeds p2-p4; p5 octaves (whole part, held in 0..8; 0 is one plain
// octave).
class CVavPerlinMod : public CVavModifier
{
public:
	CNoiseHash* m_pNoise;
	CVec3Dfp32 m_NoiseOffset;

	CVavPerlinMod();
	~CVavPerlinMod() override;
	void update(fp32 _T) override;
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// Returns p3 x the unit vector from the centre to the particle.
class CExpandoPointMod : public CVavModifier
{
public:
	CExpandoPointMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
	void getCenter(CVec3Dfp32& _Out) override;
	fp32 getRadius() override;
};

// Puts particles with top <= z <= bottom on the surface of revolution about the z
// axis whose radius runs along a Bezier curve from radius 1 (bottom) to radius 4
// (top). A band of zero height takes radius 1.
class CHeightCurveMod : public CVavModifier
{
public:
	CHeightCurveMod();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

// The Perlin modifier weighted by height: fully below top, not above bottom, a linear
// blend between (weight 0 for a band of zero height).
class CVavClothFake : public CVavModifier
{
public:
	CNoiseHash* m_pNoise;
	CVec3Dfp32 m_NoiseOffset;

	CVavClothFake();
	~CVavClothFake() override;
	void update(fp32 _T) override;
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T) override;
};

} // namespace vav

#endif
