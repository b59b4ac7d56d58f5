// The emitters of the particle-effect engine: a position emitter says where a new
// particle starts, a direction emitter how fast it moves. Every parameter is an
// envelope (VavElement.h) advanced by the emitter's update. Random draws come from
// MRTC_Rand (x 1/32767, a number in [0, 1]) in the order each algorithm states, so a
// seeded generator gives the same particles. Generation allocates nothing.
#ifndef VAV_EMITTERS_H
#define VAV_EMITTERS_H

#include "MMath.h"
#include "VavElement.h"

namespace vav
{

// Element types of the emitters.
enum
{
	VAV_EMITTER_POINT = 1001,
	VAV_EMITTER_SPHERE = 1002,
	VAV_EMITTER_CUBE = 1003,
	VAV_EMITTER_DIR = 2001,
	VAV_EMITTER_SPRAY = 2002,
};

class CVavPosEmitter
{
public:
	int32 m_Type;
	CMat4Dfp32 m_Orientation; // identity; the sphere emitter applies it
	CVavEnvelopeArray m_Params;

	CVavPosEmitter(int32 _Type, int _nParams);
	virtual ~CVavPosEmitter() {}
	CVavPosEmitter(const CVavPosEmitter&) = delete;
	CVavPosEmitter& operator=(const CVavPosEmitter&) = delete;

	// Advances every parameter by the internal time step.
	virtual void update(fp32 _T);
	// Parameter names, kinds and ranges (a minimum and maximum per parameter, "i"
	// unbounded); the format is empty and setParams ignores its text.
	virtual CStr getNames() const = 0;
	virtual CStr getKinds() const = 0;
	virtual CStr getRanges() const = 0;
	virtual CStr getFormat() const { return CStr(); }
	virtual void setParams(const CStr& _Params) { (void)_Params; }
	virtual void generatePosition(CVec3Dfp32& _Out) = 0;

	void createEnvelopes(int _n) { m_Params.create(_n); }
	CVavEnvelope* getEnvelope(int _i) const { return m_Params.get(_i); }
	// A new envelope of type 1 or 2 parsed from the text (the caller owns it); null
	// for other types.
	CVavEnvelope* makeEnvelope(int _Type, const CStr& _Params) const { return CreateEnvelope(_Type, _Params); }
	void setEnvelope(int _Type, int _iParam, const CStr& _Params) { m_Params.set(_Type, _iParam, _Params); }
	int getNumParams() const { return m_Params.m_nEnvelopes; }
	// Orientation = Rx Ry Rz of the three angles in turns, translation 0.
	void rotate(fp32 _x, fp32 _y, fp32 _z);
};

class CVavDirEmitter
{
public:
	int32 m_Type;
	CVavEnvelopeArray m_Params;

	CVavDirEmitter(int32 _Type, int _nParams);
	virtual ~CVavDirEmitter() {}
	CVavDirEmitter(const CVavDirEmitter&) = delete;
	CVavDirEmitter& operator=(const CVavDirEmitter&) = delete;

	virtual void update(fp32 _T);
	virtual CStr getNames() const = 0;
	virtual CStr getRanges() const = 0;
	virtual CStr getKinds() const = 0;
	virtual CStr getFormat() const { return CStr(); }
	virtual void setParams(const CStr& _Params) { (void)_Params; }
	virtual void generateDirection(CVec3Dfp32& _Out) = 0;

	void createEnvelopes(int _n) { m_Params.create(_n); }
	CVavEnvelope* getEnvelope(int _i) const { return m_Params.get(_i); }
	CVavEnvelope* makeEnvelope(int _Type, const CStr& _Params) const { return CreateEnvelope(_Type, _Params); }
	void setEnvelope(int _Type, int _iParam, const CStr& _Params) { m_Params.set(_Type, _iParam, _Params); }
	int getNumParams() const { return m_Params.m_nEnvelopes; }
};

// (p0, p1, p2).
class CVavEmitterPoint : public CVavPosEmitter
{
public:
	CVavEmitterPoint();
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	void generatePosition(CVec3Dfp32& _Out) override;
};

// Points between the radii p5 and p8 about the centre (p0, p1, p2), at two random
// angles up to the inner X and Y angles (degrees in the parameters).
class CVavEmitterSphere : public CVavPosEmitter
{
public:
	fp32 m_InnerX, m_InnerY, m_OuterX, m_OuterY; // radians, refreshed by update

	CVavEmitterSphere();
	void update(fp32 _T) override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	void generatePosition(CVec3Dfp32& _Out) override;
};

// A uniform point of the box with centre (p0, p1, p2) and half-sizes p3, p4, p5.
class CVavEmitterCube : public CVavPosEmitter
{
public:
	CVavEmitterCube();
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	void generatePosition(CVec3Dfp32& _Out) override;
};

// (p0, p1, p2) x p3, not normalised.
class CVavEmitterDir : public CVavDirEmitter
{
public:
	CVavEmitterDir();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void generateDirection(CVec3Dfp32& _Out) override;
};

// The direction (p0, p1, p2) moved by a random offset inside the ball of radius p4,
// normalised, times p3.
class CVavEmitterSpray : public CVavDirEmitter
{
public:
	CVavEmitterSpray();
	CStr getNames() const override;
	CStr getRanges() const override;
	CStr getKinds() const override;
	void generateDirection(CVec3Dfp32& _Out) override;
};

} // namespace vav

#endif
