/*
 * Applies the effects that act on particles, with parameters held as envelopes so that they can
 * vary over time. update advances the envelopes, and for the two noise effects a drift offset;
 * evaluate then treats one particle for a time step. Some effects hand a vector back in _Out and
 * leave the particle alone, while the others change the particle themselves and set _Out to zero.
 * Positions are read and written in the owner's position space, so effects that need a position do
 * nothing while no owner is set.
 */
#include "VavModifiers.h"
#include "VavBezier.h"
#include "VavConvert.h"
#include "VavSystem.h"

#include "MRTC_CallGraph.h"

#include <cmath>

namespace vav
{

namespace
{
// The octave count of the noise modifiers: the whole part of the parameter, held in
// the documented range 0..8 (NaN gives 0).
inline int Octaves(fp32 _p)
{
	return TruncClamp(_p, 0, CNoiseHash::MAX_OCTAVES);
}

// The noise displacement shared by the Perlin and cloth modifiers: T x power x weight
// x the noise of the scaled position moved by the drift offset.
void NoiseMove(const CNoiseHash& _Noise, const CVec3Dfp32& _Offset, const CVavEnvelopeArray& _Params,
	const CVec3Dfp32& _P, fp32 _T, fp32 _Weight, CVec3Dfp32& _Q)
{
	// Both callers must keep scale, power and octaves at parameters 0, 1 and 5. The offset is
	// added after scaling, so the drift speeds are in noise units and do not depend on the scale.
	const fp32 Scale = _Params.value(0);
	const CVec3Dfp32 s = _P * Scale + _Offset;
	const int n = Octaves(_Params.value(5));
	CVec3Dfp32 v;
	if (n != 0)
		_Noise.DTurbulence(v, s.x, s.y, s.z, n);
	else
		_Noise.DNoise(v, s.x, s.y, s.z);
	// With a step of 0.1, power 5 and weight 1 the particle moves by 0.5 times the noise vector;
	// weight 0 leaves it in place.
	_Q = _P + v * (_T * _Params.value(1) * _Weight);
}

// The row-vector rotation of the emitters (CVavPosEmitter::rotate) about one axis.
void AxisRotation(int _Axis, fp32 _Turns, CMat4Dfp32& _M)
{
	// The caller reuses one matrix for all axes, so the previous axis is cleared first.
	_M.Unit();
	if (_Axis == 0)
		_M.SetRotX3x3(_Turns);
	else if (_Axis == 1)
		_M.SetRotY3x3(_Turns);
	else
		_M.SetZRotation3x3(_Turns);
}
} // namespace

// ---------------------------------------------------------------------------------

CVavModifier::CVavModifier(int32 _Type, int _nParams)
	: m_pOwner(nullptr), m_Type(_Type), m_pNext(nullptr), m_pPrev(nullptr)
{
	// The parameter count is fixed here, and the indices used by a subclass have to stay below it.
	m_Params.create(_nParams);
}

void CVavModifier::update(fp32 _T)
{
	MSCOPE(CVavModifier::update, VAV);
	m_Params.update(_T);
}

void CVavModifier::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	(void)_Particle;
	(void)_T;
	_Out = CVec3Dfp32(0, 0, 0);
}

// Default for effects without a centre. The attractor, the vortex and the expando point override
// this and getRadius with their own parameters.
void CVavModifier::getCenter(CVec3Dfp32& _Out)
{
	_Out = CVec3Dfp32(666.0f, 666.0f, 666.0f);
}

fp32 CVavModifier::getRadius()
{
	return 1.0f;
}

// Dereferences the owner without a test, as moveTo does, so callers check m_pOwner first. Both use
// the same space; mixing spaces would make the particle jump.
CVec3Dfp32 CVavModifier::position(const CVavParticle& _Particle) const
{
	CVec3Dfp32 P;
	_Particle.getPosition(P, m_pOwner->getPositionSpace());
	return P;
}

void CVavModifier::moveTo(CVavParticle& _Particle, const CVec3Dfp32& _Q) const
{
	_Particle.setPosition(_Q, m_pOwner->getPositionSpace());
}

// ---------------------------------------------------------------------------------

CVavDirectionMod::CVavDirectionMod() : CVavModifier(VAV_MOD_DIRECTION, 3) {}
CStr CVavDirectionMod::getNames() const { return "X,Y,Z"; }
CStr CVavDirectionMod::getRanges() const { return "-32,32,-32,32,-32,32"; }
CStr CVavDirectionMod::getKinds() const { return "e,e,e"; }

void CVavDirectionMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavDirectionMod::evaluate, VAV);
	(void)_Particle;
	(void)_T;
	// The vector goes out as it stands, not scaled by the time step, and no owner is needed.
	_Out = param3(0);
}

// ---------------------------------------------------------------------------------

CVavAttractorMod::CVavAttractorMod() : CVavModifier(VAV_MOD_ATTRACTOR, 6) {}
CStr CVavAttractorMod::getNames() const { return "X,Y,Z,Radius,Strength,Polarity(0/1)"; }
CStr CVavAttractorMod::getRanges() const { return "i,i,i,i,i,i,0,i,0,i,0,1"; }
CStr CVavAttractorMod::getKinds() const { return "e,e,e,e,e,e"; }
void CVavAttractorMod::getCenter(CVec3Dfp32& _Out) { _Out = param3(0); }
fp32 CVavAttractorMod::getRadius() { return m_Params.value(3); }

void CVavAttractorMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavAttractorMod::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	const CVec3Dfp32 P = position(_Particle);
	const CVec3Dfp32 d = P - param3(0);
	const fp32 Dist = d.Length();
	const fp32 Radius = m_Params.value(3);
	fp32 m = 0.0f;
	// The test also protects the division: a distance is never negative, so Radius is above 0
	// here. Outside the radius m stays 0 and the particle keeps its place.
	if (Radius > Dist)
	{
		const fp32 t = 1.0f - Dist / Radius;
		const fp32 Strength = m_Params.value(4);
		// Squared falloff from the centre to the rim. Radius 10, distance 5 and strength 2 give t
		// = 0.5 and m = 1.
		m = Strength * Strength * t * t;
	}
	fp32 k = _T * m;
	// d points away from the centre, so a positive k pushes the particle outwards. Only a polarity
	// of exactly 1 turns this into a pull; with m = 1 and a step of 0.1 the particle moves by a
	// tenth of its distance.
	if (m_Params.value(5) == 1.0f)
		k = -k;
	moveTo(_Particle, P + d * k);
}

// ---------------------------------------------------------------------------------

CVavVortexMod::CVavVortexMod() : CVavModifier(VAV_MOD_VORTEX, 8) {}
CStr CVavVortexMod::getNames() const { return "X,Y,Z,Radius,X-Rotation,Y-Rotation,Z-Rotation,Polarity"; }
CStr CVavVortexMod::getRanges() const { return "i,i,i,i,i,i,0,i,-32,32,-32,32,-32,32,0,1"; }
CStr CVavVortexMod::getKinds() const { return "e,e,e,e,e,e,e,e"; }
void CVavVortexMod::getCenter(CVec3Dfp32& _Out) { _Out = param3(0); }
fp32 CVavVortexMod::getRadius() { return m_Params.value(3); }

void CVavVortexMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavVortexMod::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	const CVec3Dfp32 P = position(_Particle);
	const CVec3Dfp32 c = param3(0);
	CVec3Dfp32 d = P - c;
	const fp32 Dist = d.Length();
	const fp32 Radius = m_Params.value(3);
	// Outside the radius the particle stays where it is.
	if (!(Radius > Dist))
		return;
	// Polarity 1 turns faster towards the rim, any other value faster towards the centre. At
	// distance 2.5 of radius 10 the factors are 0.25 and 0.75.
	const fp32 a = (m_Params.value(7) != 1.0f) ? _T * (1.0f - Dist / Radius) : _T * (Dist / Radius);
	CMat4Dfp32 M, R, Product;
	M.Unit();
	// The turns are combined in the order X, Y, Z, which matters because rotations about different
	// axes do not commute. An axis with speed 0 would only contribute the identity and is skipped.
	for (int Axis = 0; Axis < 3; Axis++)
	{
		const fp32 Rot = m_Params.value(4 + Axis);
		if (Rot == 0.0f)
			continue;
		AxisRotation(Axis, a * Rot, R);
		M.Multiply3x3(R, Product);
		M = Product;
	}
	// d is relative to the centre, so the turn happens about the centre, which is added back
	// afterwards.
	d *= M;
	moveTo(_Particle, d + c);
}

// ---------------------------------------------------------------------------------

CVavStabalizerMod::CVavStabalizerMod() : CVavModifier(VAV_MOD_STABALIZER, 1) {}
CStr CVavStabalizerMod::getNames() const { return "Strength/Speed"; }
CStr CVavStabalizerMod::getRanges() const { return "0,i"; }
CStr CVavStabalizerMod::getKinds() const { return "e"; }

void CVavStabalizerMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavStabalizerMod::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	CVec3Dfp32 R;
	_Particle.getRetainedPosition(R, m_pOwner->getPositionSpace());
	const fp32 s = m_Params.value(0);
	// A strength above 1 snaps the particle to its retained position at once, whatever the time
	// step.
	if (s > 1.0f)
	{
		moveTo(_Particle, R);
		return;
	}
	const CVec3Dfp32 P = position(_Particle);
	const CVec3Dfp32 d = P - R;
	// Within about 0.03 units of the retained position the particle is left alone.
	if (d.LengthSqr() >= 0.001f)
	{
		// The step is capped at 1, so with a strength of at most 1 a long frame cannot carry the
		// particle past its target. Strength 0.5 and a step of 0.1 close 5 percent of the gap.
		const fp32 k = s * ((_T < 1.0f) ? _T : 1.0f);
		moveTo(_Particle, P - d * k);
	}
}

// ---------------------------------------------------------------------------------

CVavWindMod::CVavWindMod() : CVavModifier(VAV_MOD_WIND, 5) {}
CStr CVavWindMod::getNames() const { return "Direction,Velocity,Turbulence"; }
CStr CVavWindMod::getRanges() const { return "-32,32,-32,32,-32,32,0,i,0,i"; }
CStr CVavWindMod::getKinds() const { return "e,e,e,e,e"; }

void CVavWindMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavWindMod::evaluate, VAV);
	(void)_Particle;
	(void)_T;
	_Out = param3(0);
}

// ---------------------------------------------------------------------------------

CVavRotationMod::CVavRotationMod() : CVavModifier(VAV_MOD_ROTATION, 1) {}
CStr CVavRotationMod::getNames() const { return "Angular Speed"; }
CStr CVavRotationMod::getRanges() const { return "-2,2"; }
CStr CVavRotationMod::getKinds() const { return "e"; }

void CVavRotationMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavRotationMod::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	// The owner supplies the field to turn; with a null pointer the particle is left unchanged.
	if (fp32* pRot = m_pOwner->rotationField(_Particle))
		*pRot += m_Params.value(0) * _T;
}

// ---------------------------------------------------------------------------------

CVavBezierMod::CVavBezierMod() : CVavModifier(VAV_MOD_BEZIER, 13) {}

CStr CVavBezierMod::getNames() const
{
	return "X-ControlPoint 1,Y-ControlPoint 1,Z-ControlPoint 1,X-ControlPoint 2,Y-ControlPoint 2,Z-ControlPoint "
		   "2,X-ControlPoint 3,Y-ControlPoint 3,Z-ControlPoint 3,X-ControlPoint 4,Y-ControlPoint 4,Z-ControlPoint "
		   "4,Contribution";
}

CStr CVavBezierMod::getRanges() const
{
	return "i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,0,1";
}

CStr CVavBezierMod::getKinds() const
{
	return "e,e,e,e,e,e,e,e,e,e,e,e,e";
}

void CVavBezierMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavBezierMod::evaluate, VAV);
	(void)_T;
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	const CFastBezierVec Curve(param3(0), param3(3), param3(6), param3(9));
	CVec3Dfp32 B;
	// The particle's life fraction is the curve parameter, so it travels along the curve as it
	// ages.
	Curve.interpolate(B, _Particle.getLifeDelta());
	const fp32 c = m_Params.value(12);
	// c is the share of the particle's own offset that is kept: 0 puts it on the curve and 1
	// leaves it where it was. With the curve at 10, the particle at 20 and c = 0.25 it lands at
	// 12.5.
	moveTo(_Particle, B + (position(_Particle) - B) * c);
}

// ---------------------------------------------------------------------------------

CVavPerlinMod::CVavPerlinMod() : CVavModifier(VAV_MOD_PERLIN, 6), m_pNoise(new CNoiseHash), m_NoiseOffset(0, 0, 0) {}

CVavPerlinMod::~CVavPerlinMod()
{
	delete m_pNoise;
}

CStr CVavPerlinMod::getNames() const { return "Scale(Uniform),Power(Uniform),X-Speed,Y-Speed,Z-Speed,Octaves"; }
CStr CVavPerlinMod::getRanges() const { return "0,1,0,32,i,i,i,i,i,i,0,8"; }
CStr CVavPerlinMod::getKinds() const { return "e,e,e,e,e,e"; }

void CVavPerlinMod::update(fp32 _T)
{
	MSCOPE(CVavPerlinMod::update, VAV);
	m_Params.update(_T);
	// The drift is accumulated and not computed as speed times total time, so a changing speed
	// envelope does not make the noise jump. evaluate only reads the offset, so particles handled
	// between two updates share the same noise field.
	m_NoiseOffset += param3(2) * _T;
}

void CVavPerlinMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavPerlinMod::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	CVec3Dfp32 Q;
	NoiseMove(*m_pNoise, m_NoiseOffset, m_Params, position(_Particle), _T, 1.0f, Q);
	moveTo(_Particle, Q);
}

// ---------------------------------------------------------------------------------

CExpandoPointMod::CExpandoPointMod() : CVavModifier(VAV_MOD_EXPANDOPOINT, 4) {}
CStr CExpandoPointMod::getNames() const { return "X-Pos,Y-Pos,Z-Pos,Magnitude"; }
CStr CExpandoPointMod::getRanges() const { return "i,i,i,i,i,i,0,32"; }
CStr CExpandoPointMod::getKinds() const { return "e,e,e,e"; }
void CExpandoPointMod::getCenter(CVec3Dfp32& _Out) { _Out = param3(0); }
fp32 CExpandoPointMod::getRadius() { return m_Params.value(3); }

void CExpandoPointMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CExpandoPointMod::evaluate, VAV);
	(void)_T;
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	CVec3Dfp32 d = position(_Particle) - param3(0);
	d.Normalize();
	// The particle is not moved: the result is the direction away from the point, with the
	// magnitude as its length and no time step applied.
	_Out = d * m_Params.value(3);
}

// ---------------------------------------------------------------------------------

CHeightCurveMod::CHeightCurveMod() : CVavModifier(VAV_MOD_HEIGHTCURVE, 7) {}
CStr CHeightCurveMod::getNames() const { return "Top,Bottom,Radius 1,Radius 2,Radius 3,Radius 4"; }
CStr CHeightCurveMod::getRanges() const { return "i,i,i,i,0,i,0,i,0,i,0,i"; }
CStr CHeightCurveMod::getKinds() const { return "e,e,e,e,e,e"; }

void CHeightCurveMod::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CHeightCurveMod::evaluate, VAV);
	(void)_T;
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	const CVec3Dfp32 P = position(_Particle);
	const fp32 Top = m_Params.value(0), Bottom = m_Params.value(1);
	// Only heights from Top up to Bottom are handled, so Top has to be the smaller z value.
	if (P.z < Top || P.z > Bottom)
		return;
	// Equal limits would divide by zero below, so the first radius is used directly.
	fp32 r;
	if (Top == Bottom)
		r = m_Params.value(2);
	else
	{
		const CFastBezier Curve(m_Params.value(2), m_Params.value(3), m_Params.value(4), m_Params.value(5));
		// The curve runs from 0 at Bottom to 1 at Top: with Top 0 and Bottom 100, z = 25 gives
		// 0.75.
		r = Curve.interpolate((P.z - Bottom) / (Top - Bottom));
	}
	fp32 x = P.x, y = P.y;
	const fp32 Len = std::sqrt(x * x + y * y);
	// A particle exactly on the axis has no direction to push it in and stays there.
	if (Len != 0.0f)
	{
		x /= Len;
		y /= Len;
	}
	// Sets the distance from the z axis to r outright, independent of the time step and of the
	// earlier distance; z is kept.
	moveTo(_Particle, CVec3Dfp32(x * r, y * r, P.z));
}

// ---------------------------------------------------------------------------------

CVavClothFake::CVavClothFake() : CVavModifier(VAV_MOD_CLOTHFAKE, 8), m_pNoise(new CNoiseHash), m_NoiseOffset(0, 0, 0) {}

CVavClothFake::~CVavClothFake()
{
	delete m_pNoise;
}

CStr CVavClothFake::getNames() const
{
	return "Scale(Uniform),Power(Uniform),X-Speed,Y-Speed,Z-Speed,Octaves,Top,Bottom";
}
CStr CVavClothFake::getRanges() const { return "0,1,0,32,i,i,i,i,i,i,0,8,i,i,i,i"; }
CStr CVavClothFake::getKinds() const { return "e,e,e,e,e,e,e,e"; }

void CVavClothFake::update(fp32 _T)
{
	MSCOPE(CVavClothFake::update, VAV);
	m_Params.update(_T);
	// Uses the speeds just advanced above, as the Perlin modifier does.
	m_NoiseOffset += param3(2) * _T;
}

void CVavClothFake::evaluate(CVec3Dfp32& _Out, CVavParticle& _Particle, fp32 _T)
{
	MSCOPE(CVavClothFake::evaluate, VAV);
	_Out = CVec3Dfp32(0, 0, 0);
	if (!m_pOwner)
		return;
	const CVec3Dfp32 P = position(_Particle);
	const fp32 Top = m_Params.value(6), Bottom = m_Params.value(7);
	// Weight of the noise by height: full below Top, none above Bottom and linear between them.
	// Top 0, Bottom 10 and z = 2.5 give 0.75. The equality test keeps the last branch from
	// dividing by zero.
	fp32 w;
	if (P.z < Top)
		w = 1.0f;
	else if (P.z > Bottom || Top == Bottom)
		w = 0.0f;
	else
		w = (P.z - Bottom) / (Top - Bottom);
	CVec3Dfp32 Q;
	NoiseMove(*m_pNoise, m_NoiseOffset, m_Params, P, _T, w, Q);
	moveTo(_Particle, Q);
}

} // namespace vav
