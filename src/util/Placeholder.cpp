namespace hm {}
