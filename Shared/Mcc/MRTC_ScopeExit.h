// A scope guard: runs a function when the scope it is declared in is left, by return or
// by an exception. State pushed for the length of a call (render-context stacks, open
// depths, view indices, locks) is given back by one, so an exception leaves it as found.
#ifndef MRTC_SCOPEEXIT_H
#define MRTC_SCOPEEXIT_H

#include <utility>

template <class TFunc>
class TScopeExit
{
public:
	// _Func is called once, from the destructor; it must not throw.
	explicit TScopeExit(TFunc _Func) : m_Func(std::move(_Func)) {}
	~TScopeExit() { m_Func(); }

	TScopeExit(const TScopeExit&) = delete;
	TScopeExit& operator=(const TScopeExit&) = delete;

private:
	TFunc m_Func;
};

#endif
