// Small builders of particle systems for the particle-effect engine's tests.
#ifndef VAVTESTSUPPORT_H
#define VAVTESTSUPPORT_H

#include "VavEmitters.h"
#include "VavModifiers.h"
#include "VavSystem.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace NVavTest
{
using namespace vav;

// Gives parameters 0, 1, ... constant envelopes of the values.
template <class TElement>
TElement* WithParams(TElement* _pElement, std::initializer_list<fp32> _lValues)
{
	int i = 0;
	for (fp32 v : _lValues)
	{
		// Nine significant digits give the float back exactly.
		char lText[32];
		std::snprintf(lText, sizeof(lText), "%.9g", fp64(v));
		_pElement->setEnvelope(VAV_ENVELOPE_VALUE, i++, lText);
	}
	return _pElement;
}

// A CVavBasic with a point emitter at _Pos and a direction emitter of _Dir x 1, the
// flags given, damping _Damp and Age _Age, initialised for _nParts particles at the
// spawn rate _Rate (a burst with VAV_SYSTEM_BURST).
inline CVavBasic* MakeSystem(int32 _Flags, int32 _nParts, fp32 _Rate, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir,
	fp32 _Damp = 0.0f, fp32 _Age = 100.0f)
{
	CVavBasic* pSys = new CVavBasic;
	pSys->setPosEmitter(WithParams(new CVavEmitterPoint, {_Pos.x, _Pos.y, _Pos.z}));
	pSys->setDirEmitter(WithParams(new CVavEmitterDir, {_Dir.x, _Dir.y, _Dir.z, 1.0f}));
	pSys->setFlags(_Flags);
	const CVec3Dfp32 Zero(0, 0, 0);
	pSys->init(_nParts, _Rate, _Age, _Damp, Zero, Zero, Zero, Zero);
	pSys->setMass(4.0f);
	return pSys;
}

// The particles a walk visits.
inline std::vector<CVavParticle*> Walk(CVavSystem& _Sys)
{
	std::vector<CVavParticle*> l;
	CVavParticle* p = _Sys.firstParticle();
	if (p)
		p = _Sys.nextParticle(p);
	for (; p; p = _Sys.nextParticle(p))
		l.push_back(p);
	return l;
}

inline CVec3Dfp32 Position(const CVavSystem& _Sys, const CVavParticle& _P)
{
	CVec3Dfp32 v;
	_P.getPosition(v, _Sys.getPositionSpace());
	return v;
}

inline CVec3Dfp32 Velocity(const CVavSystem& _Sys, const CVavParticle& _P)
{
	CVec3Dfp32 v;
	_P.getVelocity(v, _Sys.getVelocitySpace());
	return v;
}

// One step of a space's axis: (max - min) / 65535.
inline fp32 Step(const CFixedSpace& _S, int _Axis)
{
	return (_S.m_Max[_Axis] - _S.m_Min[_Axis]) / 65535.0f;
}
} // namespace NVavTest

#endif
