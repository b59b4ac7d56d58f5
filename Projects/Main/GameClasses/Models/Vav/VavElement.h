// The parameters of an emitter or a modifier: one owned envelope per parameter, each a
// constant 0 until a template replaces it.
#ifndef VAV_ELEMENT_H
#define VAV_ELEMENT_H

#include "VavEnvelope.h"

namespace vav
{

class CVavEnvelopeArray
{
public:
	CVavEnvelope** m_lpEnvelopes;
	uint8 m_nEnvelopes;

	CVavEnvelopeArray() : m_lpEnvelopes(nullptr), m_nEnvelopes(0) {}
	~CVavEnvelopeArray() { destroy(); }
	CVavEnvelopeArray(const CVavEnvelopeArray&) = delete;
	CVavEnvelopeArray& operator=(const CVavEnvelopeArray&) = delete;

	// Replaces the array by _n constant envelopes holding 0 (_n held in 0..255).
	void create(int _n);
	void destroy();
	// Envelope _i, or null for an index outside the array.
	CVavEnvelope* get(int _i) const
	{
		return (_i >= 0 && _i < m_nEnvelopes) ? m_lpEnvelopes[_i] : nullptr;
	}
	// Replaces envelope _i by a new one of the type parsed from the text; an index
	// outside the array or a type other than 1 and 2 changes nothing.
	void set(int _Type, int _i, const CStr& _Params);
	// Advances every envelope, in parameter order.
	void update(fp32 _T);
	// The current value of parameter _i; 0 for an index outside the array (an element
	// whose array was re-created smaller reads its missing parameters as 0).
	fp32 value(int _i) const { return (_i >= 0 && _i < m_nEnvelopes) ? m_lpEnvelopes[_i]->evaluate() : 0.0f; }
};

} // namespace vav

#endif
