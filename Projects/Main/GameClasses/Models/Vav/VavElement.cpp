/*
 * Owns an array of envelopes in which every slot is filled, so update and value can use a slot
 * without a null check.
 */
#include "VavElement.h"

namespace vav
{

void CVavEnvelopeArray::create(int _n)
{
	destroy();
	const int n = (_n < 0) ? 0 : ((_n > 255) ? 255 : _n);
	m_lpEnvelopes = new CVavEnvelope*[size_t(n) + 1];
	for (int i = 0; i < n; i++)
		m_lpEnvelopes[i] = new CVavEnvelope_Value(0.0f);
	m_nEnvelopes = uint8(n);
}

void CVavEnvelopeArray::destroy()
{
	if (!m_lpEnvelopes)
		return;
	for (int i = 0; i < m_nEnvelopes; i++)
		delete m_lpEnvelopes[i];
	delete[] m_lpEnvelopes;
	m_lpEnvelopes = nullptr;
	m_nEnvelopes = 0;
}

void CVavEnvelopeArray::set(int _Type, int _i, const CStr& _Params)
{
	if (_i < 0 || _i >= m_nEnvelopes)
		return;
	// Built before the old envelope is deleted, so an unknown type leaves the slot as it was.
	CVavEnvelope* pNew = CreateEnvelope(_Type, _Params);
	if (!pNew)
		return;
	delete m_lpEnvelopes[_i];
	m_lpEnvelopes[_i] = pNew;
}

void CVavEnvelopeArray::update(fp32 _T)
{
	for (int i = 0; i < m_nEnvelopes; i++)
		m_lpEnvelopes[i]->update(_T);
}

} // namespace vav
