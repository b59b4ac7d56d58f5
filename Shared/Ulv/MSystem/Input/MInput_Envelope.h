// Force-feedback envelopes: named piecewise-linear force curves over time, read once
// from the registry text "Feedback\RumbleEnvelopes.xrg" of the game's data. The game
// starts an envelope on a pad by name; each start is an instance that remembers its
// start time. A pad's force is the sum of its playing instances' forces, clamped to
// 0 .. 1, and finished instances are dropped on every input update.
//
// Times handed to instances and lists are seconds of MRTC_GetTime. They are kept in
// double precision: the clock counts from machine start, and a float of a few days'
// seconds no longer resolves the tenths of a second a rumble lasts.
#ifndef MINPUT_ENVELOPE_H
#define MINPUT_ENVELOPE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"

class CRegistry;

// One point of an envelope: the force at a time (seconds from the envelope's start).
class CInputEnvelopePoint : public CReferenceCount
{
public:
	fp32 m_Force;
	fp32 m_Time;

	CInputEnvelopePoint() : m_Force(0.0f), m_Time(0.0f) {}
};

// A named force curve. Points are kept in the order they were added and must be in
// ascending time for the curve to be meaningful.
class CInputEnvelope : public CReferenceCount
{
public:
	TList_Vector<TPtr<CInputEnvelopePoint>> m_lspPoints;
	CStr m_Name;
	fp32 m_Duration; // the largest point time added; 0 without points

	CInputEnvelope() : m_Duration(0.0f) {}

	// Sets the name.
	void Create(const CStr& _Name);
	// Appends a point; a negative time is ignored. The duration grows to the time.
	void AddPoint(fp32 _Time, fp32 _Force);
	// The force _t seconds after the start: 0 before the start, without points and at
	// or after the last point; a ramp from 0 before the first point; linear between
	// points.
	fp32 GetFeedbackForce(fp32 _t) const;
	fp32 GetDuration() const { return m_Duration; }
	const CStr& GetName() const { return m_Name; }
};

// One playing start of an envelope. It holds a reference to its envelope, so a caller
// may keep the instance after the input context and its envelope list are gone.
class CInputEnvelopeInstance : public CReferenceCount
{
public:
	TPtr<CInputEnvelope> m_spEnvelope; // never null
	fp64 m_StartTime;                  // seconds (MRTC_GetTime when made)

	// _pEnvelope must not be null. The start time is the current time.
	CInputEnvelopeInstance(CInputEnvelope* _pEnvelope);
	// The envelope's force at _Now - start.
	fp32 GetFeedbackForce(fp64 _Now) const;
	// True while _Now - start is below the envelope's duration.
	bool IsActive(fp64 _Now) const;
};

// The instances playing on one physical pad, in start order.
class CInputEnvelopeInstanceList : public CReferenceCount
{
public:
	TList_Vector<TPtr<CInputEnvelopeInstance>> m_lspInstances;

	// Sum of the instances' forces at _Now, clamped to 0 .. 1.
	fp32 GetFeedbackForce(fp64 _Now) const;
	// Removes every instance that is no longer active at _Now (the others keep order).
	void Update(fp64 _Now);
	// Starts _pEnvelope (not null) beside the playing ones; returns the new instance.
	TPtr<CInputEnvelopeInstance> Append(CInputEnvelope* _pEnvelope);
	// Clears the list, then appends.
	TPtr<CInputEnvelopeInstance> Set(CInputEnvelope* _pEnvelope);
	// Removes the instance when it is in the list (null or foreign: nothing).
	void Remove(CInputEnvelopeInstance* _pInstance);
	void Clear();
	int Len() const { return m_lspInstances.Len(); }
};

// One instance list per physical pad 0-3. Pads outside 0-3 give force 0 and start
// nothing.
class CPlayerInputEnvelopeInstanceList : public CReferenceCount
{
public:
	enum
	{
		NUM_PADS = 4,
	};
	TList_Vector<TPtr<CInputEnvelopeInstanceList>> m_lspPads;

	// Makes the four empty lists; CCException "Create" when an allocation fails.
	void Create();
	fp32 GetFeedbackForce(int _iPad, fp64 _Now) const;
	void Update(fp64 _Now);
	// Null for a bad pad or a null envelope.
	TPtr<CInputEnvelopeInstance> Append(int _iPad, CInputEnvelope* _pEnvelope);
	TPtr<CInputEnvelopeInstance> Set(int _iPad, CInputEnvelope* _pEnvelope);
	void Remove(int _iPad, CInputEnvelopeInstance* _pInstance);
	void Clear(int _iPad);
	void ClearAll();
	// The list of a pad, or null for a bad pad (or before Create).
	CInputEnvelopeInstanceList* GetPad(int _iPad) const;
};

typedef TList_Vector<TPtr<CInputEnvelope>> CInputEnvelopeList;

// Replaces the contents of _lspEnvelopes with the envelopes of a registry tree: one
// "ENVELOPE" child per envelope (value: the name) holding "POINT" children with
// "TIME" and "FORCE". Other children are skipped with the system-log line
// "Unknown ENVELOPE registry entry '%s', skipping.". Accepts any tree.
void MInput_ReadEnvelopes(const CRegistry& _Root, CInputEnvelopeList& _lspEnvelopes);
// Reads a registry-text file into a fresh registry and then as above; a missing file
// gives an empty list. Malformed text raises the registry reader's CCException.
void MInput_ReadEnvelopeFile(const CStr& _FileName, CInputEnvelopeList& _lspEnvelopes);
// The first envelope whose name equals _Name exactly (case-sensitive), or null.
CInputEnvelope* MInput_FindEnvelope(const CInputEnvelopeList& _lspEnvelopes, const CStr& _Name);

#endif
